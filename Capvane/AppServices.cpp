/*
 * Process-wide singleton for the program's server requests and its small stored marks. Each server
 * request here only writes a log line; SendErrorReport also counts its reports. The guide mark and
 * the user id are kept in registry.ini under the program home, with sections named by
 * registry-style key paths.
 */
#include "AppServices.h"

#include <unistd.h>

#include "CLogs.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace {

constexpr const char* kGuideKey = "HKLM\\SOFTWARE\\RCUSERGUIDE";
constexpr const char* kUserIdKey = "HKLM\\SoftWare\\Microsoft\\Windows NT\\CurrentVersion\\screenruserid";

// Builds a new IniFile for each read or write; no IniFile object is held between calls.
platform::IniFile Store() { return platform::IniFile(platform::ProgramHomeFile("registry.ini")); }

}  // namespace

// A function-local static: it is built on first use, and since C++11 that initialisation is
// thread-safe.
AppServices& AppServices::Instance() {
    static AppServices services;
    return services;
}

void AppServices::SetSoftType(const std::string& type) { softType_ = type; }

void AppServices::RequestConfig() { CAPVANE_LOG("server: configuration requested"); }

void AppServices::ReportStart() { CAPVANE_LOG("server: start reported"); }

void AppServices::SendErrorReport(platform::WindowHandle, const std::string& message) {
    ++errorReports_;
    CAPVANE_LOG("server: error report " + message);
}

void AppServices::RequestNewestVersion(platform::WindowHandle, unsigned) {
    CAPVANE_LOG("server: newest version requested");
}

AppServices::MarkState AppServices::GuideMark() const {
    const std::string path = platform::ProgramHomeFile("registry.ini");
    // A file that exists but cannot be read gives kUnreadable. A missing file fails the first
    // access and falls through to the normal lookup.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), R_OK) != 0)
        return MarkState::kUnreadable;
    // A value "\x01" can never be written (one byte, not text), so it marks "not there".
    return Store().Read(kGuideKey, "text", "\x01") == "\x01" ? MarkState::kMissing
                                                            : MarkState::kPresent;
}

// GuideMark only checks whether the value is there, so the text written does not matter to it.
bool AppServices::WriteGuideMark() const { return Store().Write(kGuideKey, "text", "3"); }

// Always empty, so MainWnd::BuildPages writes an empty user id.
std::string AppServices::UserId() const { return {}; }

bool AppServices::WriteUserIdKey(const std::string& userId) const {
    return Store().Write(kUserIdKey, "@", userId);
}
