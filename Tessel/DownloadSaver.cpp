#include "DownloadSaver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/Paths.h"

namespace tessel {

std::string DownloadSaver::Folder() {
    const std::string folder = platform::ProgramHomeFile("downloads");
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
    if ((announcedLength >= 0 && announcedLength != length) ||
        (expectedSize >= 0 && expectedSize != length))
        return {};

    const std::string folder = Folder();
    const std::string target = folder + "/" + name;
    std::string tmpl = folder + "/." + name + ".part-XXXXXX";
    std::vector<char> temp(tmpl.begin(), tmpl.end());
    temp.push_back('\0');
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) return {};

    bool ok = true;
    std::size_t done = 0;
    while (ok && done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    struct stat st {};
    ok = ok && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0 && st.st_size == length;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.data(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.data());
        return {};
    }
    return target;
}

}  // namespace tessel
