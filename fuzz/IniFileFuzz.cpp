// The settings INI file as a person or an older version left it, read and written back: a
// written value reads back as written (less what the format cannot hold), a write leaves every
// other entry as it was, and a refused write leaves the file untouched.
//
// Input: the file, then section, key and value of the write, then section and key of another
// entry, separated by NUL bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "NoSync.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

using fuzzsupport::Check;

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    a = Trim(a), b = Trim(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// What a read gives back for a written value: one line, without surrounding blanks or one pair
// of enclosing quotes.
std::string ReadBack(std::string_view value) {
    std::string line(value);
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    std::string_view v = Trim(line);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::Pieces pieces(data, size);
    const std::string_view file = pieces.Next();
    const std::string_view section = pieces.Next(), key = pieces.Next(), value = pieces.Next();
    const std::string_view otherSection = pieces.Next(), otherKey = pieces.Next();

    const std::string path = fuzzsupport::Scratch() + "/settings.ini";
    fuzzsupport::WriteFile(path, file);
    const platform::IniFile ini(path);
    const std::string absent = "\x01";
    const std::string before = ini.Read(otherSection, otherKey, absent);

    const std::string full = ini.Read(section, key, absent);
    for (std::size_t limit = 1; limit < 4; ++limit) {
        const std::string cut = ini.Read(section, key, absent, limit);
        Check(full.compare(0, cut.size(), cut) == 0, "a cut read is no prefix of the value");
        Check(platform::Utf8ToWide(cut).size() <= limit - 1 || !platform::IsValidUtf8(full),
              "a cut read is too long");
    }

    if (!ini.Write(section, key, value)) {
        Check(fuzzsupport::ReadFile(path) == file, "a refused write changed the file");
        return 0;
    }
    Check(ini.Read(section, key, absent) == ReadBack(value), "a written value reads back changed");
    if (!(SameName(section, otherSection) && SameName(key, otherKey)))
        Check(ini.Read(otherSection, otherKey, absent) == before, "a write changed another entry");
    return 0;
}
