#pragma once
// Whole-file replacement that never leaves a half-written file behind: the contents go to an
// exclusive temporary file in the same folder, which is flushed to disk (fsync) and then renamed
// over the target; the folder is synced too so the rename survives a crash. Any thread; a
// concurrent writer of the same path wins or loses as a whole.

#include <string>
#include <string_view>

namespace platform {

// True when `path` now holds exactly `contents` with permission `mode`. On failure the old file
// (if any) is untouched and the temporary file is removed.
bool WriteFileAtomically(const std::string& path, std::string_view contents, unsigned mode = 0600);

// Writes every byte to the descriptor, going on after partial writes and interruptions. False
// on the first error (errno tells why).
bool WriteAll(int fd, std::string_view data);

// Reads the whole file. False when it cannot be opened or read (errno tells why).
bool ReadWholeFile(const std::string& path, std::string& contents);

}  // namespace platform
