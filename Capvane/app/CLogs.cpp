#include "app/CLogs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "settings/SettingsStore.h"

CLogs::CLogs() {
    // The program's file name without its extension; a dot in a folder name never counts.
    std::string base = platform::ProgramName();
    if (auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
    std::string dir = platform::ProgramHome() + "/Logs";
    platform::MakeDirs(dir, 0700);
    path_ = dir + "/" + base + ".log";
}

void CLogs::Write(std::string_view message, std::string_view sourceFile, int line) const {
    // Read directly: making a SettingsStore could write the file (its SAVEPATH default).
    platform::IniFile ini(platform::SettingsFile());
    if (SettingsStore::TextToInt(ini.Read("COMMON", "DEBUGLOG", "0", 1000)) != 1) return;
    WriteAlways(message, sourceFile, line);
}

void CLogs::WriteAlways(std::string_view message, std::string_view sourceFile, int line) const {
    if (path_.empty()) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::string entry = std::string(stamp) + "  " + std::string(sourceFile) +
                        "  Line:" + std::to_string(line) + "  " + std::string(message);
    const std::string_view end = "\r\n";
    // Cut at the start of a character, so the file stays valid UTF-8.
    entry.resize(platform::Utf8Prefix(entry, kMaxEntryBytes - end.size()).size());
    entry += end;
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t n;
    do {
        n = ::write(fd, entry.data(), entry.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
}
