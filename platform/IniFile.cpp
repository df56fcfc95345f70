#include "IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "AtomicFile.h"
#include "Paths.h"
#include "Text.h"
#include "UniqueFd.h"

namespace platform {
namespace {

std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A line of the file with its own line ending kept apart, so untouched lines are written back
// exactly as they were read.
struct Line {
    std::string text;
    std::string eol;
};

std::vector<Line> SplitLines(const std::string& content) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t nl = content.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.text = content.substr(pos);
            pos = content.size();
        } else {
            line.text = content.substr(pos, nl - pos);
            line.eol = "\n";
            pos = nl + 1;
        }
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.eol = "\r" + line.eol;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The section name of a "[name]" line, or false.
bool SectionName(std::string_view line, std::string_view& name) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return false;
    size_t close = line.find(']');
    if (close == std::string_view::npos) return false;
    name = Trim(line.substr(1, close - 1));
    return true;
}

// The key and value of a "key=value" line; comment lines never match.
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

std::string DirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Replaces the file with `content` as a whole, keeping its permissions.
bool ReplaceFile(const std::string& path, const std::string& content) {
    struct stat st {};
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
    return WriteFileAtomically(path, content, mode);
}

bool HasAny(std::string_view s, std::string_view chars) {
    return s.find_first_of(chars) != std::string_view::npos;
}

std::string CutToChars(const std::string& text, size_t maxChars) {
    if (maxChars == 0) return text;
    size_t chars = 0, pos = 0;
    while (pos < text.size()) {
        if (chars + 1 >= maxChars) return text.substr(0, pos);
        size_t length = 1;
        DecodeUtf8At(text, pos, length);
        pos += length;
        ++chars;
    }
    return text;
}

// Gives the line a line break before another is put after it. A file may end without one, or
// with a carriage return alone (which ends the line for a reader but would not for SplitLines
// once something follows it).
void EndLine(Line& line, const std::string& eol) {
    if (line.eol.empty() || line.eol.back() != '\n') line.eol = eol;
}

// Sets `key` of `section` in the lines: the existing entry keeps its key's spelling, a new key
// goes after the last entry of its section, a new section at the end.
void SetEntry(std::vector<Line>& lines, std::string_view section, std::string_view key,
              std::string_view value, const std::string& eol) {
    std::string clean(value);
    for (char& c : clean)
        if (c == '\r' || c == '\n') c = ' ';
    const std::string entry = std::string(key) + "=" + clean;

    size_t header = lines.size();
    for (size_t i = 0; i < lines.size() && header == lines.size(); ++i) {
        std::string_view name;
        if (SectionName(lines[i].text, name) && EqualNoCase(name, section)) header = i;
    }
    if (header == lines.size()) {
        if (!lines.empty()) EndLine(lines.back(), eol);
        lines.push_back({"[" + std::string(section) + "]", eol});
        lines.push_back({entry, eol});
        return;
    }
    size_t last = header, found = lines.size();
    for (size_t i = header + 1; i < lines.size(); ++i) {
        std::string_view name, k, v;
        if (SectionName(lines[i].text, name)) break;
        if (!Trim(lines[i].text).empty()) last = i;
        if (KeyValue(lines[i].text, k, v) && EqualNoCase(k, key)) {
            found = i;
            break;
        }
    }
    if (found != lines.size()) {
        std::string_view k, v;
        KeyValue(lines[found].text, k, v);
        lines[found].text = std::string(k) + "=" + clean;
    } else {
        EndLine(lines[last], eol);
        lines.insert(lines.begin() + static_cast<long>(last) + 1, Line{entry, eol});
    }
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::string IniFile::Read(std::string_view section, std::string_view key,
                          std::string_view defaultValue, size_t maxChars) const {
    std::string content;
    std::string result(defaultValue);
    if (ReadWholeFile(path_, content)) {
        bool inSection = false;
        for (const Line& line : SplitLines(content)) {
            std::string_view name, k, v;
            if (SectionName(line.text, name)) {
                if (inSection) break;
                inSection = EqualNoCase(name, Trim(section));
            } else if (inSection && KeyValue(line.text, k, v) && EqualNoCase(k, Trim(key))) {
                if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') &&
                    v.back() == v.front())
                    v = v.substr(1, v.size() - 2);
                result = std::string(v);
                break;
            }
        }
    }
    return CutToChars(result, maxChars);
}

bool IniFile::Write(std::string_view section, std::string_view key, std::string_view value) const {
    const Entry entry{section, key, value};
    return Write(std::span<const Entry>(&entry, 1));
}

bool IniFile::Write(std::span<const Entry> entries) const {
    if (path_.empty()) return false;
    for (const Entry& e : entries) {
        const std::string_view section = Trim(e.section), key = Trim(e.key);
        // A key beginning like a comment line could be written but never read back.
        if (section.empty() || key.empty() || HasAny(section, "[]\r\n") || HasAny(key, "[]=\r\n") ||
            key.front() == ';' || key.front() == '#')
            return false;
    }

    if (!MakeDirs(DirOf(path_), 0700)) return false;
    // The lock file stays: removing it would let two writers lock different files.
    UniqueFd lock(::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.Valid()) return false;
    while (::flock(lock.Get(), LOCK_EX) != 0)
        if (errno != EINTR) return false;

    std::string content;
    ReadWholeFile(path_, content);
    std::vector<Line> lines = SplitLines(content);
    const std::string eol = content.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    for (const Entry& e : entries) SetEntry(lines, Trim(e.section), Trim(e.key), e.value, eol);
    std::string out;
    out.reserve(content.size() + 64 * entries.size());
    for (const Line& line : lines) out += line.text + line.eol;
    return ReplaceFile(path_, out);
}

}  // namespace platform
