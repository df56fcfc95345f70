#pragma once
// The library's general-purpose line log: time-stamped lines appended to one file
// ("simple.log" in the program home unless SetPath names another). All writes of all instances
// are serialised by one process-wide lock, and the file is opened and closed for every line, so
// other processes may read it in between. The file is kept below its size limit (10 MiB unless
// set): Init empties a file above it, and so does a write that would take it past the limit.
// Nothing secret (access tokens, keys, phone numbers, codes, open ids) is ever passed to it.

#include <cstdarg>
#include <cstdint>
#include <string>

#include "TesselExport.h"

class TESSEL_API CSimpleLog {
  public:
    // Does not touch the file system; the default path is settled at first use.
    CSimpleLog();
    CSimpleLog(const CSimpleLog& other);
    CSimpleLog& operator=(const CSimpleLog& other);

    // Sets the size limit to 10 MiB and empties the file when it is larger.
    void Init();
    // Sets the path, then Init().
    void SetPath(const std::string& path);
    std::string GetPath();
    std::uint64_t GetMaxLogFileSize() const;
    void SetMaxLogFileSize(std::uint64_t bytes);

    // The file's length in bytes; 0 when it cannot be read.
    std::uint64_t GetLogFileSize();
    // Empties the file (creating it when missing).
    void ClearLogFile();

    // Appends one line: "YYYY-MM-DD hh:mm:ss mmm   ", then the file name padded with blanks so
    // that file, function and line number take 80 columns, the function and a blank, the line
    // number and ": " (when above 0), the message and "\n". An empty message writes nothing.
    void Write(const char* file, const char* function, long line, const char* message);
    void Write(const char* file, const char* function, long line, const wchar_t* message);
    // printf-style; the message is cut at 1024 characters.
    void ScanfWrite(const char* file, const char* function, long line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void ScanfWrite(const char* file, const char* function, long line, const wchar_t* format, ...);

  protected:
    // "YYYY-MM-DD hh:mm:ss mmm  " (local time, two trailing blanks).
    std::string GetTime();
    std::string U2A(const std::wstring& text);

  private:
    std::string PathLocked();
    void ClearIfAboveLocked(const std::string& path, std::uint64_t incoming);

    std::string path;  // empty until settled
    std::uint64_t maxSize = 10485760;
};

// The ready instance, constructed when the library loads.
TESSEL_API extern CSimpleLog g_log;
