#pragma once
// Puts a downloaded body in place only when it is complete and checked: the answer was 2xx, its
// length equals the length the server announced and the size the caller expected (each when
// known), and it was written completely under an exclusive temporary name in the private
// download folder and flushed to disk; only then is it renamed to its name. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "TesselExport.h"

namespace tessel {

class TESSEL_API DownloadSaver {
  public:
    // <program home>/downloads, created 0700.
    static std::string Folder();

    // A name without folders: not empty, no "/", not "." or "..".
    static bool IsPlainName(const std::string& name);

    // The saved file's full path, or empty when any check or write failed (nothing is left
    // behind then).
    static std::string Save(const std::string& name, const char* data, std::size_t size,
                            long httpStatus, std::int64_t announcedLength,
                            std::int64_t expectedSize);
};

}  // namespace tessel
