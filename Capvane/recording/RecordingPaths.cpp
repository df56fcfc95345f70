/*
 * Builds and reserves time-stamped recording paths, and probes a folder for writability. The
 * one-argument NewOutputPath takes the local time and the saved folder, then hands them to the
 * three-argument form. That form tries the names FileName gives for serials 1 to 999 and keeps the
 * first one it can create exclusively. ReleaseUnused later deletes such a reservation only while
 * it is still empty. CheckWritable stands apart from the rest.
 */
#include "recording/RecordingPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/Paths.h"
#include "settings/SettingsStore.h"

std::string RecordingPaths::FileName(const std::tm& t, const std::string& format, int serial) {
    char stamp[32];
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    std::string name = stamp;
    // Serial 1 gets no suffix, so the first name of a second is the bare stamp.
    if (serial > 1) name += "-" + std::to_string(serial);
    return name + "." + (format.empty() ? std::string("mp4") : format);
}

std::string RecordingPaths::NewOutputPath(const std::string& format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return NewOutputPath(SettingsStore().GetSavePath(), format, local);
}

std::string RecordingPaths::NewOutputPath(const std::string& folder, const std::string& format,
                                          const std::tm& local) {
    // An empty folder or one MakeDirs cannot create yields the empty path the caller treats as
    // failure.
    if (folder.empty() || !platform::MakeDirs(folder, 0755)) return {};
    std::string base = folder;
    if (base.back() != '/') base += '/';
    for (int serial = 1; serial < 1000; ++serial) {
        const std::string path = base + FileName(local, format, serial);
        // O_EXCL makes the existence check and the reservation one atomic step: an existing name
        // fails with EEXIST and the next serial is tried. The file is closed at once, left at zero
        // bytes.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Any error but an existing name, such as a denied permission, stops the search instead of
        // trying more serials.
        if (errno != EEXIST) return {};
    }
    return {};
}

void RecordingPaths::ReleaseUnused(const std::string& path) {
    struct stat st {};
    // Only a regular file still at zero bytes is removed, so a file the recorder already wrote
    // into stays; an empty path or missing file does nothing.
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        ::unlink(path.c_str());
}

bool RecordingPaths::CheckWritable(const std::string& folder) {
    if (folder.empty()) return false;
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + "tmplogs.log";
    // O_NOFOLLOW refuses a final symlink, and without O_TRUNC an existing file keeps its content.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // A file of 10 bytes or more is left untouched; a shorter one gets "log" at offset 0, and a
    // failed fstat gives false.
    if (ok && st.st_size < 10) ok = ::pwrite(fd, "log", 3, 0) == 3;
    ::close(fd);
    return ok;
}
