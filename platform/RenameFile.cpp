#include "platform/RenameFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    // EINVAL: this file system does not know the flag (ENOSYS: an old kernel).
    if (error == EINVAL || error == ENOSYS) return MoveByLink(from, to);
    return error;
}

int MoveByLink(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());  // one name, as before
        return error;
    }
    return 0;
}

}  // namespace platform
