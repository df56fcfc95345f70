/*
 * Maps each named setting to a section and key of the settings file through one IniFile, so every
 * getter is a fresh read with a fixed default and every setter a direct write. Numeric getters
 * parse the text with TextToInt, so malformed text becomes 0 instead of failing. Only the save
 * path is filled in by the code itself: by the constructor, and again by GetSavePath when the key
 * is empty.
 */
#include "settings/SettingsStore.h"

#include <climits>

#include "platform/Paths.h"

namespace {
// The section names used in the file, one per group of keys below.
constexpr std::string_view kCommon = "COMMON";
constexpr std::string_view kSetup = "SETUPCOMMON";
constexpr std::string_view kShortcut = "SHORTCUT";
constexpr std::string_view kSchedule = "SCHEDULE";
constexpr std::string_view kVideo = "VIDEO";
constexpr std::string_view kLinks = "LINKS";
// The engine's flags were read into buffers of 100 characters.
constexpr size_t kVideoChars = 100;
}  // namespace

// Every construction checks SAVEPATH, so the first store made fills it once and later stores find
// it set.
SettingsStore::SettingsStore() : ini_(platform::SettingsFile()) {
    if (!Read(kCommon, "SAVEPATH", "").empty()) return;
    std::string folder = platform::VideosDir() + "/录屏文件";
    // The MakeDirs result is not checked; the path is stored either way.
    platform::MakeDirs(folder, 0755);  // a folder that cannot be made is still stored
    Write(kCommon, "SAVEPATH", folder);
}

// "  -12x" skips the blanks, takes the sign, reads 12 and stops at 'x', giving -12; "abc" or "-"
// gives 0.
int SettingsStore::TextToInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so value never exceeds INT_MAX * 10 + 9 and fits long long;
        // "3000000000" gives INT_MAX, "-3000000000" gives INT_MIN, and later digits are ignored.
        if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

std::string SettingsStore::Read(std::string_view section, std::string_view key,
                                std::string_view defaultValue, size_t maxChars) const {
    // maxChars goes through to IniFile unchanged, 1000 unless a caller passes another.
    return ini_.Read(section, key, defaultValue, maxChars);
}

void SettingsStore::Write(std::string_view section, std::string_view key,
                          std::string_view value) const {
    ini_.Write(section, key, value);
}

std::string SettingsStore::GetSavePath() const {
    // Reached empty only if the key was cleared after construction; this fallback under the
    // program home differs from the constructor's.
    std::string path = Read(kCommon, "SAVEPATH", "");
    if (!path.empty()) return path;
    path = platform::ProgramHome() + "/videolog";
    platform::MakeDirs(path, 0755);
    Write(kCommon, "SAVEPATH", path);
    return path;
}
void SettingsStore::SetSavePath(std::string_view path) const { Write(kCommon, "SAVEPATH", path); }

// Written as "1" or "0", but read through TextToInt, so any other number stored by hand comes back
// as written.
int SettingsStore::GetShowMouse() const { return TextToInt(Read(kCommon, "SHOWMOUSE", "0")); }
void SettingsStore::SetShowMouse(bool show) const { Write(kCommon, "SHOWMOUSE", show ? "1" : "0"); }

std::string SettingsStore::GetSystemAudio() const { return Read(kCommon, "SYSTEMAUDIO", "40"); }
void SettingsStore::SetSystemAudio(std::string_view level) const {
    Write(kCommon, "SYSTEMAUDIO", level);
}

std::string SettingsStore::GetMicrophone() const { return Read(kCommon, "MICROPHONE", "40"); }
void SettingsStore::SetMicrophone(std::string_view level) const {
    Write(kCommon, "MICROPHONE", level);
}

bool SettingsStore::GetShowExit() const {
    std::string value = Read(kCommon, "SHOWEXIT", "1");
    // Only a leading '0' gives false: "0" and "05" are false; "", "no" and " 0" are true.
    return value.empty() || value.front() != '0';
}
void SettingsStore::SetShowExit(bool show) const { Write(kCommon, "SHOWEXIT", show ? "1" : "0"); }

std::string SettingsStore::GetHideSelectedFrame() const {
    return Read(kCommon, "HIDESELECTEDFRAME", "0");
}
void SettingsStore::SetHideSelectedFrame(std::string_view value) const {
    Write(kCommon, "HIDESELECTEDFRAME", value);
}

int SettingsStore::GetRnOffX() const { return TextToInt(Read(kCommon, "RNOFFX", "0")); }
void SettingsStore::SetRnOffX(std::string_view value) const { Write(kCommon, "RNOFFX", value); }
int SettingsStore::GetRnOffY() const { return TextToInt(Read(kCommon, "RNOFFY", "0")); }
void SettingsStore::SetRnOffY(std::string_view value) const { Write(kCommon, "RNOFFY", value); }

int SettingsStore::GetDebugLog() const { return TextToInt(Read(kCommon, "DEBUGLOG", "0")); }
void SettingsStore::SetDebugLog(bool on) const { Write(kCommon, "DEBUGLOG", on ? "1" : "0"); }

bool SettingsStore::GetIsInstalled() const {
    return TextToInt(Read(kCommon, "ISINSTALLED", "0")) != 0;
}
void SettingsStore::SetIsInstalled() const { Write(kCommon, "ISINSTALLED", "1"); }

std::string SettingsStore::GetCountdown() const { return Read(kSetup, "COUNTDOWN", "0"); }
void SettingsStore::SetCountdown(std::string_view value) const {
    Write(kSetup, "COUNTDOWN", value);
}
std::string SettingsStore::GetExitOption() const { return Read(kSetup, "EXITOPTION", "0"); }
void SettingsStore::SetExitOption(std::string_view value) const {
    Write(kSetup, "EXITOPTION", value);
}
std::string SettingsStore::GetWatermark() const { return Read(kSetup, "WATERMARK", "0"); }
void SettingsStore::SetWatermark(std::string_view value) const {
    Write(kSetup, "WATERMARK", value);
}
// Exact text match: " 1" or "01" give kUnknown.
SettingsStore::WatermarkKind SettingsStore::GetWatermarkKind() const {
    const std::string value = GetWatermark();
    if (value == "0") return WatermarkKind::kNone;
    if (value == "1") return WatermarkKind::kText;
    if (value == "2") return WatermarkKind::kPicture;
    return WatermarkKind::kUnknown;
}
std::string SettingsStore::GetWatermarkPos() const { return Read(kSetup, "WATERMARKPOS", "0"); }
// A position that is not numeric reads as 0.
int SettingsStore::GetWatermarkPosInt() const { return TextToInt(GetWatermarkPos()); }
void SettingsStore::SetWatermarkPos(std::string_view value) const {
    Write(kSetup, "WATERMARKPOS", value);
}
std::string SettingsStore::GetWatermarkText() const { return Read(kSetup, "WATERMARKTEXT", ""); }
void SettingsStore::SetWatermarkText(std::string_view text) const {
    Write(kSetup, "WATERMARKTEXT", text);
}
std::string SettingsStore::GetWatermarkPicFileName() const {
    return Read(kSetup, "WATERMARKPICFILENAME", "");
}
void SettingsStore::SetWatermarkPicFileName(std::string_view path) const {
    Write(kSetup, "WATERMARKPICFILENAME", path);
}

// Defaults use the "modifier,key" form the header describes.
std::string SettingsStore::GetShortcutPlay() const { return Read(kShortcut, "PLAY", "ALT,s"); }
void SettingsStore::SetShortcutPlay(std::string_view value) const {
    Write(kShortcut, "PLAY", value);
}
std::string SettingsStore::GetShortcutStop() const { return Read(kShortcut, "STOP", "ALT,h"); }
void SettingsStore::SetShortcutStop(std::string_view value) const {
    Write(kShortcut, "STOP", value);
}
std::string SettingsStore::GetShortcutShowMain() const {
    return Read(kShortcut, "SHOWMAIN", "ALT,m");
}
void SettingsStore::SetShortcutShowMain(std::string_view value) const {
    Write(kShortcut, "SHOWMAIN", value);
}

int SettingsStore::GetIsRepeat() const { return TextToInt(Read(kSchedule, "ISREPEAT", "0")); }
// Written as decimal text, so it reads back unchanged through TextToInt.
void SettingsStore::SetIsRepeat(int repeat) const {
    Write(kSchedule, "ISREPEAT", std::to_string(repeat));
}

// No setter exists for LINKS, so these values come from the file or the defaults here.
std::string SettingsStore::GetHomePage() const {
    return Read(kLinks, "HOME", "https://www.capvane.com/");
}
std::string SettingsStore::GetServicePage() const {
    return Read(kLinks, "SERVICE", "https://www.capvane.com/service");
}
std::string SettingsStore::GetHelpPage() const {
    return Read(kLinks, "HELP", "https://www.capvane.com/help");
}
std::string SettingsStore::GetDownloadPage() const {
    return Read(kLinks, "DOWNLOAD", "https://www.capvane.com/download");
}

// Read with the shorter kVideoChars limit; a longer value is cut to that length before parsing.
int SettingsStore::GetRecordOut() const {
    return TextToInt(Read(kVideo, "RecordOut", "0", kVideoChars));
}
int SettingsStore::GetBetaLog() const {
    return TextToInt(Read(kVideo, "betaLog", "0", kVideoChars));
}
