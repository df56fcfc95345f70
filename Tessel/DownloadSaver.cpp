/*
 * Checks a downloaded body before writing it. The name must be a single path component, the status
 * 2xx, and the length must match every known size. Only then is the body written atomically into
 * the private folder, which Folder creates on demand.
 */
#include "DownloadSaver.h"

#include <sys/stat.h>

#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace tessel {

std::string DownloadSaver::Folder() {
    const std::string folder = platform::ProgramHomeFile("downloads");
    // chmod is not reduced by the umask, which may have cleared bits of the 0700 given at
    // creation.
    if (platform::MakeDirs(folder, 0700)) ::chmod(folder.c_str(), 0700);
    return folder;
}

bool DownloadSaver::IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string DownloadSaver::Save(const std::string& name, const char* data, std::size_t size,
                                long httpStatus, std::int64_t announcedLength,
                                std::int64_t expectedSize) {
    if (!IsPlainName(name) || httpStatus < 200 || httpStatus > 299) return {};
    const auto length = static_cast<std::int64_t>(size);
    // A negative size means unknown and skips that check. For example, 500 bytes with 500
    // announced and -1 expected passes, while 499 announced fails.
    if ((announcedLength >= 0 && announcedLength != length) ||
        (expectedSize >= 0 && expectedSize != length))
        return {};

    // An exclusive temporary name beside the target, flushed to disk, then renamed into place.
    const std::string target = Folder() + "/" + name;
    if (!platform::WriteFileAtomically(target, std::string_view(data, size), 0600)) return {};
    return target;
}

}  // namespace tessel
