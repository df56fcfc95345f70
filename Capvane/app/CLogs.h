#pragma once
// The recorder's diagnostic log, <program home>/Logs/<program name>.log. Made on the stack for
// each entry. One line per entry:
//   "20240502 13:04:05  <source file>  Line:<line>  <message>\r\n"
// Write logs only when COMMON/DEBUGLOG is exactly 1; WriteAlways logs regardless (the recorder's
// I/O errors). Every failure is silent. Each entry is one append of the whole line (O_APPEND), so
// entries from several threads or processes never mix inside a line. Any thread.

#include <string>
#include <string_view>

class CLogs {
  public:
    // Computes the path and creates "Logs" when missing.
    CLogs();

    const std::string& Path() const { return path_; }

    void Write(std::string_view message, std::string_view sourceFile, int line) const;
    void WriteAlways(std::string_view message, std::string_view sourceFile, int line) const;

    // An entry is cut to this many bytes (at a character boundary), line end included.
    static constexpr size_t kMaxEntryBytes = 1999;

  private:
    std::string path_;
};

// The caller's own place in the source as the entry's location.
#define CAPVANE_LOG(message) CLogs().Write((message), __FILE__, __LINE__)
#define CAPVANE_LOG_ALWAYS(message) CLogs().WriteAlways((message), __FILE__, __LINE__)
