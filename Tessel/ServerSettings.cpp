/*
 * Builds ServerSettings in layers. Load starts from the struct's defaults, ReadSettingsFile
 * overwrites fields from the [Server] section, and then the two environment variables are applied.
 * Each later source replaces only the fields it actually sets. Malformed lines and unusable values
 * are skipped rather than reported.
 */
#include "ServerSettings.h"

#include <cstdlib>
#include <fstream>

#include "Network/URL.h"
#include "platform/Paths.h"

namespace tessel {
namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    // A line that is all blanks becomes empty and is skipped by the caller.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool IsHttpScheme(const std::string& scheme) {
    const std::string lower = Lower(scheme);
    return lower == "http" || lower == "https";
}

// The [Server] section of the settings file, read as the settings store reads it: section and
// key names without regard to case, blanks around names and values ignored.
void ReadSettingsFile(ServerSettings& settings) {
    // A missing or unreadable file leaves the stream failed: getline returns false at once and the
    // defaults stand.
    std::ifstream in(platform::SettingsFile());
    std::string line;
    bool inServer = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            // Every header resets inServer, so keys after a later "[Other]" are ignored. "[ Server
            // ]" still matches because the name is trimmed and lowered.
            inServer =
                line.back() == ']' && Lower(Trim(line.substr(1, line.size() - 2))) == "server";
            continue;
        }
        const auto eq = line.find('=');
        if (!inServer || eq == std::string::npos) continue;
        const std::string key = Lower(Trim(line.substr(0, eq)));
        const std::string value = Trim(line.substr(eq + 1));
        // An empty value keeps the earlier one, so "host=" does not blank the host.
        if (value.empty()) continue;
        // The scheme is stored lowercased, and any other scheme is dropped. A host gains a
        // trailing slash, since the path is appended directly: "example.org:8080" becomes
        // "example.org:8080/".
        if (key == "scheme" && IsHttpScheme(value))
            settings.scheme = Lower(value);
        else if (key == "host")
            settings.host = value.back() == '/' ? value : value + "/";
        else if (key == "path")
            settings.path = value;
        else if (key == "token")
            settings.token = value;
    }
}

}  // namespace

bool ServerSettings::SetBase(const std::string& base) {
    if (!Http::URL::IsHttpAddress(base)) return false;
    const auto colon = base.find("://");
    const std::string rest = base.substr(colon + 3);
    const auto slash = rest.find('/');
    const std::string hostPart = rest.substr(0, slash);
    if (hostPart.empty()) return false;
    scheme = Http::URL::SchemeOf(base);
    host = hostPart + "/";
    path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    return true;
}

ServerSettings ServerSettings::Load() {
    ServerSettings settings;
    ReadSettingsFile(settings);
    // SetBase's result is not checked: an unusable base simply leaves the values taken from the
    // file.
    if (const char* base = std::getenv("CAPVANE_API_BASE"); base && *base) settings.SetBase(base);
    if (const char* token = std::getenv("CAPVANE_API_TOKEN"); token && *token)
        settings.token = token;
    return settings;
}

}  // namespace tessel
