#pragma once
// Where recordings go: time-stamped names in the save folder (COMMON/SAVEPATH) and the check
// that a folder the user chooses can take files. Any thread.

#include <ctime>
#include <string>

class RecordingPaths {
  public:
    // "%04d%02d%02d%02d%02d%02d." + format (year … second of `local`); "mp4" for an empty
    // format. `serial` > 1 gives the n-th name of that second: "...-2.mp4".
    static std::string FileName(const std::tm& local, const std::string& format, int serial = 1);

    // A new recording's path in the save folder, which is created when missing. The name is
    // reserved by creating the empty file, so two recordings of one second never share a file.
    // Empty when the folder cannot be made or written.
    static std::string NewOutputPath(const std::string& format);
    static std::string NewOutputPath(const std::string& folder, const std::string& format,
                                     const std::tm& local);

    // Drops a reserved name that never received a recording (the start failed).
    static void ReleaseUnused(const std::string& path);

    // Opens or creates "tmplogs.log" in `folder` and makes sure it holds at least "log": true
    // when the folder takes files. The file stays.
    static bool CheckWritable(const std::string& folder);
};
