/*
 * Resolves the program's folders from environment variables, the password database, the user-dirs
 * file and /proc/self/exe, falling back to fixed defaults when a variable is unset or not
 * absolute. Nothing is cached: each call reads the environment and file system again, so a changed
 * variable takes effect on the next call. ProgramHome and RuntimeDir create their folders as a
 * side effect, and MakeDirs builds a path one parent at a time.
 */
#include "Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace platform {
namespace {

// An unset variable and one set to the empty string both come back empty, and every caller here
// treats both as unset.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool IsDir(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string ConfigHome() {
    std::string dir = Env("XDG_CONFIG_HOME");
    // A relative value is ignored and the default under HomeDir is used.
    if (!dir.empty() && dir.front() == '/') return StripTrailingSlashes(dir);
    return HomeDir() + "/.config";
}

// user-dirs.dirs lines look like: XDG_VIDEOS_DIR="$HOME/Videos"
std::string UserDir(const std::string& key) {
    std::ifstream in(ConfigHome() + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = key + "=\"";
    while (std::getline(in, line)) {
        // Only lines that begin exactly with KEY=" and end in a quote count. With HOME=/home/u,
        // XDG_VIDEOS_DIR="$HOME/Clips" gives /home/u/Clips. A value that is still relative after
        // $HOME is expanded is skipped, and the search goes on.
        if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.rfind("$HOME", 0) == 0) value = HomeDir() + value.substr(5);
        if (!value.empty() && value.front() == '/') return StripTrailingSlashes(value);
    }
    return {};
}

}  // namespace

bool MakeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    if (IsDir(path)) return true;
    std::string::size_type pos = 0;
    // Each '/' after the first character ends a parent: for /a/b/c the loop makes /a and then
    // /a/b, and the final mkdir makes /a/b/c. EEXIST is accepted so that a concurrent creator does
    // not fail the call, and the closing IsDir check turns down a plain file in the way.
    while ((pos = path.find('/', pos + 1)) != std::string::npos) {
        std::string part = path.substr(0, pos);
        if (!IsDir(part) && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
    return IsDir(path);
}

std::string HomeDir() {
    std::string home = Env("HOME");
    if (!home.empty()) return StripTrailingSlashes(home);
    // The passwd folder is returned as stored, without trailing slashes cut. With no entry at all,
    // the result is "/".
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string ProgramHome() {
    std::string home = Env("CAPVANE_HOME");
    home = home.empty() ? ConfigHome() + "/Capvane" : StripTrailingSlashes(home);
    MakeDirs(home, 0700);
    return home;
}

std::string ProgramHomeFile(std::string_view name) {
    return ProgramHome() + "/" + std::string(name);
}

std::string ProgramFile() {
    std::vector<char> buf(PATH_MAX);
    // readlink adds no terminating NUL, so the returned length n is used. On failure the result is
    // empty, and then ProgramDir gives "." and ProgramName gives an empty name.
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    std::string file(buf.data(), static_cast<size_t>(n));
    // A program file replaced while it runs (a rebuild, an upgrade) is named with this suffix;
    // its name is still the program's.
    constexpr std::string_view kDeleted = " (deleted)";
    if (file.size() > kDeleted.size() &&
        file.compare(file.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        file.resize(file.size() - kDeleted.size());
    return file;
}

std::string ProgramDir() {
    std::string file = ProgramFile();
    auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

std::string ProgramName() {
    std::string file = ProgramFile();
    auto slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::string SettingsFile() { return ProgramHomeFile(ProgramName() + ".ini"); }

std::string ResourceDir(std::string_view name) {
    std::string beside = ProgramDir() + "/" + std::string(name);
    if (IsDir(beside)) return beside;
    // <prefix>/bin/<program> -> <prefix>/share/capvane/<name>
    std::string dir = ProgramDir();
    auto slash = dir.rfind('/');
    if (slash != std::string::npos) {
        std::string installed = dir.substr(0, slash) + "/share/capvane/" + std::string(name);
        if (IsDir(installed)) return installed;
    }
    return {};
}

std::string CompanionProgram(std::string_view name) {
    return ProgramDir() + "/" + std::string(name);
}

std::string FindInPath(std::string_view program) {
    if (program.empty()) return {};
    std::string name(program);
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
    std::string path = Env("PATH");
    if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
    std::string::size_type start = 0;
    // The loop runs while start <= size, so a trailing ':' yields a final empty entry, which is
    // skipped. For PATH=/usr/bin: the loop checks /usr/bin and then ends.
    while (start <= path.size()) {
        auto end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        // An empty entry or "." would make the result depend on the working folder.
        if (!dir.empty() && dir.front() == '/') {
            std::string candidate = StripTrailingSlashes(dir) + "/" + name;
            if (IsExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

std::string FfmpegPath() {
    std::string beside = CompanionProgram("ffmpeg");
    if (IsExecutableFile(beside)) return beside;
    return FindInPath("ffmpeg");
}

std::string TempDir() {
    std::string dir = Env("TMPDIR");
    if (dir.empty() || dir.front() != '/' || !IsDir(dir)) dir = "/tmp";
    // Callers append names straight after it, as RuntimeDir does.
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::string RuntimeDir() {
    std::string dir = Env("XDG_RUNTIME_DIR");
    if (!dir.empty() && dir.front() == '/' && IsDir(dir)) return StripTrailingSlashes(dir);
    // No session runtime folder (a service or a bare root shell): a private one in TempDir()
    // that nobody else can have prepared for us.
    dir = TempDir() + "capvane-runtime-" + std::to_string(::getuid());
    // The 0700 mode applies only when mkdir creates the folder. lstat then checks that whatever is
    // there is a real folder and not a link, that it belongs to this uid, and that it has no group
    // or other bits; otherwise the empty result makes callers such as the lock code fail.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return dir;
}

std::string ProcessRuntimeDir() {
    std::string dir = RuntimeDir();
    if (dir.empty()) return {};
    // The folder is named by process id, so concurrent processes of one user get separate folders.
    return dir + "/capvane-" + std::to_string(::getpid());
}

std::string X11Display() {
    std::string display = Env("DISPLAY");
    return display.empty() ? std::string(":0") : display;
}

std::string VideosDir() {
    std::string dir = UserDir("XDG_VIDEOS_DIR");
    return dir.empty() ? HomeDir() + "/Videos" : dir;
}

std::string DataHome() {
    std::string dir = Env("XDG_DATA_HOME");
    if (!dir.empty() && dir.front() == '/') return StripTrailingSlashes(dir);
    return HomeDir() + "/.local/share";
}

}  // namespace platform
