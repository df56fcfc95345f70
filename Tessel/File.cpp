/*
 * Path helpers split wide strings at the last '/' or '.', and convert to UTF-8 only for stat,
 * access, opendir and the platform calls. The desktop operations take a copy of the installed
 * DesktopHooks and report failure when the matching hook is empty. SelectMultiFiles also turns a
 * zero-separated filter list into FileFilter pairs and joins the chosen paths with newlines. An
 * object holds just one path, which Rename rewrites in place.
 */
#include "File.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwctype>

#include "DesktopHooks.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

std::string Narrow(const std::wstring& path) { return platform::WideToUtf8(path); }

std::wstring Lower(std::wstring text) {
    // Each wchar_t is lowered on its own with towlower, so the mapping follows the current C
    // locale.
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

}  // namespace

File::File(const std::wstring& path) : path(path) {}

File::~File() = default;

// Directory of a path without '/' is empty, so "a.txt" renamed to "b.txt" becomes "/b.txt". An
// empty path takes the executable's folder instead.
void File::Rename(const std::wstring& name) { path = Directory(path) + L"/" + name; }

std::wstring File::Name(const std::wstring& path) {
    const auto slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::int64_t File::BytesSize(const std::wstring& path) {
    struct stat st {};
    if (::stat(Narrow(path).c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::wstring File::Basename(const std::wstring& path) {
    const std::wstring name = Name(path);
    // The dot is searched in the name only, so "/a.b/c" gives "c" and "x.tar.gz" gives "x.tar".
    const auto dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring File::Extension(const std::wstring& path) {
    // Only the last dot counts: "clip.MP4" gives "mp4" and "x.tar.gz" gives "gz".
    const auto dot = path.rfind(L'.');
    return Lower(dot == std::wstring::npos ? path : path.substr(dot + 1));
}

std::wstring File::Directory(const std::wstring& path) {
    // An empty path stands for the running executable's own folder.
    if (path.empty()) return platform::Utf8ToWide(platform::ProgramDir());
    const auto slash = path.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring File::FullPath() { return platform::Utf8ToWide(platform::ProgramFile()); }

std::wstring File::TempPath() { return platform::Utf8ToWide(platform::TempDir()); }

bool File::Exist(const std::wstring& path) {
    return !path.empty() && ::access(Narrow(path).c_str(), F_OK) == 0;
}

int File::CountFileInDir(const std::wstring& pattern) {
    const auto slash = pattern.rfind(L'/');
    const std::string folder =
        slash == std::wstring::npos ? "." : Narrow(pattern.substr(0, slash + 1));
    const std::string wildcard =
        Narrow(slash == std::wstring::npos ? pattern : pattern.substr(slash + 1));
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return -1;
    int matched = 0, files = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // With flags 0 a leading dot is matched by '*', so "." and ".." count as matches for "*",
        // yet they are not files because they are folders.
        if (::fnmatch(wildcard.c_str(), entry->d_name, 0) != 0) continue;
        ++matched;
        struct stat st {};
        // folder is never empty here: it is either "." or text ending in '/', so the separator is
        // added only for ".".
        const std::string full = folder + (folder.back() == '/' ? "" : "/") + entry->d_name;
        // stat follows symbolic links, so a link to a folder is not counted, and neither is a
        // dangling link whose stat fails.
        if (::stat(full.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ++files;
    }
    ::closedir(dir);
    // -1 for no match keeps "nothing matched" apart from "only folders matched", which gives 0.
    return matched == 0 ? -1 : files;
}

bool File::CreateDeepDirectory(const std::wstring& path) {
    if (path.empty()) return false;
    // 0777 lets the umask decide, as for any folder a user's program creates.
    platform::MakeDirs(Narrow(path), 0777);
    return Exist(path);
}

int File::OpenFileBySystem(const std::string& path, tessel::DesktopFailed failed) {
    const auto hooks = tessel::GetDesktopHooks();
    // Above 32 means success to callers written against the shell's convention.
    return hooks.openWithSystem && hooks.openWithSystem(path, std::move(failed)) ? 33 : 0;
}

bool File::OpenDirAndSelectFile(const std::string& path, tessel::DesktopFailed failed) {
    const auto hooks = tessel::GetDesktopHooks();
    // False both when no hook is installed and when the hook reports that it could not start.
    return hooks.showInFolder && hooks.showInFolder(path, std::move(failed));
}

std::wstring File::ChooseDirectory(platform::WindowHandle owner) {
    const auto hooks = tessel::GetDesktopHooks();
    return hooks.chooseDirectory ? hooks.chooseDirectory(owner) : std::wstring();
}

std::wstring File::SelectMultiFiles(platform::WindowHandle owner, const std::wstring&,
                                    const wchar_t* filter, int filterIndex) {
    const auto hooks = tessel::GetDesktopHooks();
    if (!hooks.selectFiles) return {};
    std::vector<tessel::FileFilter> filters;
    if (filter) {
        // "Description\0patterns\0" pairs, ended by an empty description.
        for (const wchar_t* p = filter; *p;) {
            std::wstring description(p);
            p += description.size() + 1;
            if (!*p) {
                filters.emplace_back(std::move(description), std::wstring());
                break;
            }
            std::wstring patterns(p);
            p += patterns.size() + 1;
            filters.emplace_back(std::move(description), std::move(patterns));
        }
    }
    std::wstring out;
    // Every path, the last included, is followed by '\n'. Choosing nothing leaves the result
    // empty.
    for (const std::wstring& file : hooks.selectFiles(owner, filters, filterIndex)) {
        out += file;
        out += L'\n';
    }
    return out;
}

std::wstring File::FileTypeToString(FileType type) {
    static const wchar_t* const kTexts[] = {L"pdf", L"doc",  L"docx", L"rtf",  L"xls", L"xlsx",
                                            L"ppt", L"pptx", L"txt",  L"png",  L"jpg", L"bmp",
                                            L"ico", L"gif",  L"exif", L"tiff", L"wmf", L"emf"};
    const int index = static_cast<int>(type);
    // The table has 18 entries, so NONE (18) and any value cast from outside the enum give an
    // empty string.
    if (index < 0 || index >= static_cast<int>(std::size(kTexts))) return {};
    return kTexts[index];
}
