/*
 * Keeps ProfileStore in text files, each parsed into a map of keys by ASCII-folded path, every key
 * holding its values by folded name. Each public call builds a LockedStore for one store file at a
 * time: it takes the lock and parses the file, the call reads or edits the map, and Save writes
 * the whole map back when something changed. Calls visit the persistent store before the volatile
 * one, so reads prefer the persistent copy. Export and import use the same text form, limited to
 * one subtree with names relative to its root.
 */
#include "ProfileStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "AtomicFile.h"
#include "Hash.h"
#include "Paths.h"
#include "UniqueFd.h"

namespace platform {
namespace {

using Value = ProfileStore::Value;
using Lifetime = ProfileStore::Lifetime;

// Serialize writes this first, and ImportKey refuses a file that does not start with it; Parse
// just skips it as an unknown line.
constexpr std::string_view kHeader = "capvane-profile 1\n";

struct StoredValue {
    std::string name;
    Value value;
};
struct StoredKey {
    std::string name;
    std::map<std::string, StoredValue> values;  // by folded name
};
// By folded key path; std::map keeps a key's subkeys right after it.
using Store = std::map<std::string, StoredKey>;

// Only ASCII letters are lowered, so the length never changes; Serialize relies on this when it
// cuts a folded prefix's length off a stored spelling.
std::string Fold(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "\a\\b\" -> "a\b": empty names are dropped, as the registry does with stray separators.
std::string NormalizeKey(std::string_view key) {
    std::string out;
    size_t start = 0;
    // "<=" lets the last segment end at key.size(): "\a\\b\" splits into "", "a", "", "b", "",
    // giving "a\b", and an all-backslash key gives "".
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        if (end > start) {
            if (!out.empty()) out += '\\';
            out.append(key.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

bool IsBelow(const std::string& folded, const std::string& ancestor) {
    // The separator check keeps prefix siblings out: "a\b" is below "a", while "ab" and "a" itself
    // are not.
    return folded.size() > ancestor.size() && folded.compare(0, ancestor.size(), ancestor) == 0 &&
           folded[ancestor.size()] == '\\';
}

bool KeyExistsIn(const Store& store, const std::string& folded) {
    // lower_bound gives the first path not less than `folded`; the key counts as existing when
    // that entry is the key itself or lies below it.
    auto it = store.lower_bound(folded);
    return it != store.end() && (it->first == folded || IsBelow(it->first, folded));
}

// --- text form: one record per line, every text field in double quotes with C-like escapes.

void Quote(std::string& out, std::string_view text) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Other control bytes become two lowercase hex digits, high nibble first, while
                // bytes from 0x80 up pass raw, so UTF-8 stays readable.
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted field at line[pos] (after optional blanks); advances pos past it.
bool Unquote(std::string_view line, size_t& pos, std::string& out) {
    out.clear();
    while (pos < line.size() && line[pos] == ' ') ++pos;
    // A field must open with a quote; a missing closing quote, a lone trailing backslash or a bad
    // \x escape fails it.
    if (pos >= line.size() || line[pos] != '"') return false;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos >= line.size()) return false;
        switch (line[pos]) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                // pos is on the 'x'; both digits must lie inside the line, and pos ends on the
                // second so the loop's ++pos moves past it.
                if (pos + 2 >= line.size()) return false;
                const int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
                if (hi < 0 || lo < 0) return false;
                out += static_cast<char>(hi * 16 + lo);
                pos += 2;
                break;
            }
            default:
                out += line[pos];
        }
    }
    return false;
}

std::string Serialize(const Store& store, const std::string& only = {}) {
    std::string out(kHeader);
    for (const auto& [folded, key] : store) {
        std::string name = key.name;
        if (!only.empty()) {
            if (folded != only && !IsBelow(folded, only)) continue;
            // With `only`, the "only\" prefix is cut from each name and the root gets an empty
            // name: with only "hkcu\app", "HKCU\App\Sub" becomes "Sub".
            name = name.size() > only.size() ? name.substr(only.size() + 1) : std::string();
        }
        out += "key ";
        Quote(out, name);
        out += '\n';
        for (const auto& [vfolded, v] : key.values) {
            if (v.value.type == Value::Type::String) {
                out += "sz ";
                Quote(out, v.name);
                out += ' ';
                Quote(out, v.value.text);
            } else {
                out += "num ";
                Quote(out, v.name);
                out += ' ';
                out += std::to_string(v.value.number);
            }
            out += '\n';
        }
    }
    return out;
}

// Lines that do not parse are skipped: one damaged line must not lose the rest of the store.
Store Parse(std::string_view text) {
    Store store;
    StoredKey* current = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        size_t pos = 0;
        std::string name, value;
        if (line.rfind("key ", 0) == 0) {
            pos = 4;
            // A key line that fails clears `current`, so the value lines after it are dropped
            // instead of landing in the previous key.
            if (!Unquote(line, pos, name)) {
                current = nullptr;
                continue;
            }
            name = NormalizeKey(name);
            StoredKey& key = store[Fold(name)];
            // Repeated key lines with one folded path merge and keep the first spelling; a
            // repeated value line replaces the earlier one.
            if (key.name.empty()) key.name = name;
            current = &key;
        } else if (current && line.rfind("sz ", 0) == 0) {
            pos = 3;
            if (!Unquote(line, pos, name) || !Unquote(line, pos, value)) continue;
            current->values[Fold(name)] = {name, Value{Value::Type::String, value, 0}};
        } else if (current && line.rfind("num ", 0) == 0) {
            pos = 4;
            if (!Unquote(line, pos, name)) continue;
            while (pos < line.size() && line[pos] == ' ') ++pos;
            const std::string digits(line.substr(pos));
            char* endp = nullptr;
            const unsigned long long n = std::strtoull(digits.c_str(), &endp, 10);
            // Rejected: nothing after the name, anything after the digits, or a number above 32
            // bits.
            if (digits.empty() || *endp != '\0' || n > 0xFFFFFFFFull) continue;
            current->values[Fold(name)] = {
                name, Value{Value::Type::Number, {}, static_cast<uint32_t>(n)}};
        }
    }
    return store;
}

// One transaction on one store file: an exclusive lock on "<file>.lock", the parsed contents,
// and Save() to replace the file atomically. Invalid (ok() false) when the folder or lock file
// cannot be made.
class LockedStore {
  public:
    // The lock sits on a separate file because Save replaces the store file itself, so a lock on
    // the old file would not cover the new one.
    explicit LockedStore(const std::string& file) : file_(file) {
        // VolatileFile gives an empty path without a runtime folder; the object then stays invalid
        // and callers skip that store.
        if (file_.empty()) return;
        const auto slash = file_.rfind('/');
        if (slash == std::string::npos || !MakeDirs(file_.substr(0, slash), 0700)) return;
        lock_.Reset(::open((file_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock_.Valid()) return;
        // Blocks until whoever holds the lock closes it; only EINTR is retried, any other error
        // leaves the object invalid.
        while (::flock(lock_.Get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                lock_.Reset();
                return;
            }
        }
        std::string text;
        // A store file that cannot be read, such as one never written, leaves the map empty rather
        // than failing.
        if (ReadWholeFile(file_, text)) store = Parse(text);
    }
    LockedStore(const LockedStore&) = delete;
    LockedStore& operator=(const LockedStore&) = delete;

    bool ok() const { return lock_.Valid(); }
    bool Save() { return ok() && WriteFileAtomically(file_, Serialize(store), 0600); }

    Store store;

  private:
    std::string file_;
    UniqueFd lock_;  // closing it releases the lock
};

std::string FileOf(Lifetime lifetime) {
    return lifetime == Lifetime::Persistent ? ProfileStore::PersistentFile()
                                            : ProfileStore::VolatileFile();
}

constexpr Lifetime kBoth[] = {Lifetime::Persistent, Lifetime::Volatile};

}  // namespace

std::string ProfileStore::PersistentFile() { return ProgramHomeFile("profile.reg"); }

std::string ProfileStore::VolatileFile() {
    const std::string runtime = RuntimeDir();
    if (runtime.empty()) return {};
    // Hashing the program home gives each home its own file in the shared runtime folder.
    return runtime + "/Capvane/profile-" + HashName(ProgramHome()) + ".reg";
}

std::optional<Lifetime> ProfileStore::FindKey(std::string_view key) {
    const std::string folded = Fold(NormalizeKey(key));
    if (folded.empty()) return std::nullopt;
    for (Lifetime lifetime : kBoth) {
        LockedStore s(FileOf(lifetime));
        if (s.ok() && KeyExistsIn(s.store, folded)) return lifetime;
    }
    return std::nullopt;
}

std::optional<Lifetime> ProfileStore::CreateKey(std::string_view key, Lifetime lifetime) {
    // A key that exists is reported where it lives, and `lifetime` is then ignored.
    if (auto found = FindKey(key)) return found;
    const std::string name = NormalizeKey(key);
    if (name.empty()) return std::nullopt;
    LockedStore s(FileOf(lifetime));
    if (!s.ok()) return std::nullopt;
    StoredKey& stored = s.store[Fold(name)];
    if (stored.name.empty()) stored.name = name;
    if (!s.Save()) return std::nullopt;
    return lifetime;
}

std::optional<Value> ProfileStore::GetValue(std::string_view key, std::string_view name) {
    const std::string folded = Fold(NormalizeKey(key));
    // A store lacking the key or the value does not end the search: the value comes from the first
    // store that has both.
    for (Lifetime lifetime : kBoth) {
        LockedStore s(FileOf(lifetime));
        if (!s.ok()) continue;
        auto k = s.store.find(folded);
        if (k == s.store.end()) continue;
        auto v = k->second.values.find(Fold(name));
        if (v != k->second.values.end()) return v->second.value;
    }
    return std::nullopt;
}

bool ProfileStore::SetValue(std::string_view key, std::string_view name, const Value& value) {
    const std::string keyName = NormalizeKey(key);
    const std::string folded = Fold(keyName);
    if (folded.empty()) return false;
    for (Lifetime lifetime : kBoth) {
        LockedStore s(FileOf(lifetime));
        if (!s.ok() || !KeyExistsIn(s.store, folded)) continue;
        // The first store where the key exists gets the value; operator[] adds an explicit entry
        // when the key existed only through its subkeys.
        StoredKey& stored = s.store[folded];
        if (stored.name.empty()) stored.name = keyName;
        auto& slot = stored.values[Fold(name)];
        // A new value takes the spelling given here; an existing one keeps its spelling and gets
        // only the new type and contents.
        if (slot.name.empty()) slot.name = std::string(name);
        slot.value = value;
        return s.Save();
    }
    return false;
}

bool ProfileStore::DeleteValue(std::string_view key, std::string_view name) {
    const std::string folded = Fold(NormalizeKey(key));
    for (Lifetime lifetime : kBoth) {
        LockedStore s(FileOf(lifetime));
        if (!s.ok()) continue;
        auto k = s.store.find(folded);
        // Only the first store holding such a value loses it.
        if (k == s.store.end() || k->second.values.erase(Fold(name)) == 0) continue;
        return s.Save();
    }
    return false;
}

bool ProfileStore::DeleteKey(std::string_view key) {
    const std::string folded = Fold(NormalizeKey(key));
    if (folded.empty()) return false;
    bool deleted = false;
    // Both stores are cleaned, so a path present in each goes from each; true when at least one
    // store was saved.
    for (Lifetime lifetime : kBoth) {
        LockedStore s(FileOf(lifetime));
        if (!s.ok() || !KeyExistsIn(s.store, folded)) continue;
        // erase returns the next iterator, so the loop walks from the key through the entries
        // below it that follow in map order.
        for (auto it = s.store.lower_bound(folded);
             it != s.store.end() && (it->first == folded || IsBelow(it->first, folded));)
            it = s.store.erase(it);
        deleted = s.Save() || deleted;
    }
    return deleted;
}

bool ProfileStore::ExportKey(std::string_view key, const std::string& file) {
    const std::string folded = Fold(NormalizeKey(key));
    if (folded.empty()) return false;
    Store subtree;
    bool found = false;
    for (Lifetime lifetime : kBoth) {
        LockedStore s(FileOf(lifetime));
        if (!s.ok() || !KeyExistsIn(s.store, folded)) continue;
        found = true;
        for (auto it = s.store.lower_bound(folded);
             it != s.store.end() && (it->first == folded || IsBelow(it->first, folded)); ++it)
            subtree.insert(*it);
    }
    if (!found) return false;
    // The key itself is saved even when it only exists through its subkeys.
    StoredKey& self = subtree[folded];
    if (self.name.empty()) self.name = NormalizeKey(key);
    return WriteFileAtomically(file, Serialize(subtree, folded), 0600);
}

bool ProfileStore::ImportKey(std::string_view key, const std::string& file, Lifetime lifetime) {
    const std::string keyName = NormalizeKey(key);
    const std::string folded = Fold(keyName);
    std::string text;
    // The header is checked before anything is deleted, so a wrong file leaves the key intact.
    if (folded.empty() || !ReadWholeFile(file, text) || text.rfind(kHeader, 0) != 0) return false;
    const Store saved = Parse(text);
    // The old subtree goes from both stores in their own transactions, before the target store is
    // locked.
    DeleteKey(keyName);
    LockedStore s(FileOf(lifetime));
    if (!s.ok()) return false;
    // The root entry is made even when the file holds no records, so the key exists after import.
    s.store[folded].name = keyName;
    for (const auto& [relFolded, stored] : saved) {
        // An empty relative name is the key itself; "Sub" imported under "HKCU\App" becomes
        // "HKCU\App\Sub".
        const std::string name = stored.name.empty() ? keyName : keyName + "\\" + stored.name;
        StoredKey& target = s.store[Fold(name)];
        target.name = name;
        for (const auto& [vfolded, v] : stored.values) target.values[vfolded] = v;
    }
    return s.Save();
}

}  // namespace platform
