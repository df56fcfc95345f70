#pragma once
// Renaming a file without ever replacing another one. A plain rename(2) silently overwrites a
// file that already has the new name; here a taken name is an error and both files stay as they
// were. Any thread.

#include <string>

namespace platform {

// Gives `from` the name `to` unless `to` exists. 0 on success, else the errno: EEXIST when the
// name is taken, ENOENT when `from` is gone, and so on. Uses renameat2(RENAME_NOREPLACE), and
// MoveByLink where the file system does not offer that flag.
int RenameNoReplace(const std::string& from, const std::string& to);

// The other way to the same result, for file systems without RENAME_NOREPLACE: link(2) the new
// name (which fails when it is taken), then unlink(2) the old one. Same results; a file system
// without hard links gives their error (EPERM, EXDEV).
int MoveByLink(const std::string& from, const std::string& to);

}  // namespace platform
