/*
 * Lists the media files in one folder. KindOfName() matches the text after the last dot against
 * kListedExtensions, ignoring case. Scan() reads the directory, keeps entries that pass the name,
 * kind, working-file and stat checks, records their size, time and identity, and sorts them by
 * name, descending.
 */
#include "library/RecordingFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/RecordingJournal.h"

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Folds ASCII letters only; names of different lengths never match.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

engine::MediaInfo::MediaKind RecordingFolder::KindOfName(std::string_view name) {
    // The last dot decides: "a.b.MP4" is a video, and "clip." has an empty extension and is not
    // listed.
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return engine::MediaInfo::kNoMedia;
    const std::string_view extension = name.substr(dot + 1);
    for (const Extension& e : kListedExtensions)
        if (EqualsIgnoringCase(extension, e.text)) return e.kind;
    return engine::MediaInfo::kNoMedia;
}

bool RecordingFolder::Scan(const std::string& folder, std::vector<RecordingEntry>* entries) {
    entries->clear();
    if (folder.empty()) return false;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    const int fd = ::dirfd(dir);
    // A slash is added only when missing: "/x" gives "/x/", "/x/" stays.
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    while (const dirent* d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        if (name.empty() || name.front() == '.') continue;  // hidden, and "." and ".."
        const auto kind = KindOfName(name);
        if (kind == engine::MediaInfo::kNoMedia || engine::RecordingJournal::IsWorkingFile(name))
            continue;
        struct stat st {};
        // The entry itself, not what a link points at.
        if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Requires the owner-write bit, so a read-only file is left out.
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) continue;
        RecordingEntry e;
        e.name = name;
        e.path = prefix + e.name;
        e.kind = kind;
        e.size = static_cast<std::uint64_t>(st.st_size);
        e.modified = st.st_mtime;
        e.device = st.st_dev;
        e.inode = st.st_ino;
        entries->push_back(std::move(e));
    }
    ::closedir(dir);
    // Byte-wise descending order; stable_sort keeps readdir's order among equal names.
    std::stable_sort(
        entries->begin(), entries->end(),
        [](const RecordingEntry& a, const RecordingEntry& b) { return a.name > b.name; });
    return true;
}
