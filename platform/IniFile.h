#pragma once
// A private-profile INI file: "[section]" lines open sections, "key=value" lines hold values.
//
// Contract, for every instance and every thread or process sharing the file:
// - No cache: every Read opens and parses the file, every Write rewrites it at once.
// - Section and key names match without regard to (ASCII) case; surrounding blanks do not count;
//   the first matching section and key win. A value may be wrapped in one pair of quotes, which
//   are dropped on reading.
// - A missing file, section or key reads as the default.
// - A write keeps every other line byte for byte (comments, blank lines, unknown keys, the
//   spelling of the existing key) and the file's line ending; a new key goes after the last
//   entry of its section, a new section at the end. The file and its folder are created by the
//   first write.
// - Writes are serialised across threads and processes by an flock on "<file>.lock", and the
//   file is replaced by rename of a synced temporary file, so a reader or a crash never sees a
//   torn or empty file.
// - Section and key names holding '[', ']', '=', or a line break, and keys beginning with ';' or
//   '#' (a comment line), are refused (Write returns false); line breaks inside a value become
//   blanks, so one write cannot forge other entries.

#include <span>
#include <string>
#include <string_view>

namespace platform {

class IniFile {
  public:
    explicit IniFile(std::string path);

    const std::string& Path() const { return path_; }

    // The value, cut to maxChars - 1 characters (code points) like a read into a buffer of
    // maxChars; 0 means no limit.
    std::string Read(std::string_view section, std::string_view key,
                     std::string_view defaultValue = {}, size_t maxChars = 0) const;

    // Writes the value; false when the file cannot be written (nothing changes then).
    bool Write(std::string_view section, std::string_view key, std::string_view value) const;

    struct Entry {
        std::string_view section, key, value;
    };
    // Writes every entry, in order, in one rewrite of the file (one lock, one flush): all of
    // them or, when the file cannot be written or a name is refused, none.
    bool Write(std::span<const Entry> entries) const;

  private:
    std::string path_;
};

}  // namespace platform
