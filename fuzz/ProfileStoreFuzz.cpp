// The per-user store file ("profile.reg") as any program or a damaged disk left it: every key
// it holds exports and imports elsewhere unchanged, a value set reads back exactly, and a file
// the store wrote reads back to the same file.
//
// Input: the store file, then a key, a value name and a value, separated by NUL bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "NoSync.h"
#include "platform/ProfileStore.h"

using fuzzsupport::Check;
using platform::ProfileStore;

namespace {

bool Related(std::string_view a, std::string_view b) {
    auto fold = [](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return out;
    };
    const std::string x = fold(a), y = fold(b);
    return x.find(y) != std::string::npos || y.find(x) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::Pieces pieces(data, size);
    const std::string_view file = pieces.Next();
    const std::string key(pieces.Next()), name(pieces.Next()), text(pieces.Next());

    const std::string& scratch = fuzzsupport::Scratch();
    fuzzsupport::WriteFile(ProfileStore::PersistentFile(), file);
    std::filesystem::remove(ProfileStore::VolatileFile());

    if (ProfileStore::FindKey(key)) {
        const std::string first = scratch + "/first.reg", second = scratch + "/second.reg";
        const std::string copy = "HKCU\\FuzzCopy";
        Check(ProfileStore::ExportKey(key, first), "an existing key does not export");
        if (!Related(key, copy)) {
            Check(ProfileStore::ImportKey(copy, first, ProfileStore::Lifetime::Volatile),
                  "an exported key does not import");
            Check(ProfileStore::ExportKey(copy, second), "an imported key does not export");
            Check(fuzzsupport::ReadFile(first) == fuzzsupport::ReadFile(second),
                  "export, import and export again differ");
        }
    }

    if (!ProfileStore::CreateKey(key, ProfileStore::Lifetime::Persistent)) return 0;
    const ProfileStore::Value value{ProfileStore::Value::Type::String, text, 0};
    Check(ProfileStore::SetValue(key, name, value), "a value of an existing key cannot be set");
    const auto read = ProfileStore::GetValue(key, name);
    Check(read && read->type == value.type && read->text == text, "a set value reads back changed");

    // Setting what is already there rewrites the file the store wrote: it must not change.
    const auto lifetime = ProfileStore::FindKey(key);
    Check(lifetime.has_value(), "a created key is gone");
    const std::string storeFile = *lifetime == ProfileStore::Lifetime::Persistent
                                      ? ProfileStore::PersistentFile()
                                      : ProfileStore::VolatileFile();
    const std::string written = fuzzsupport::ReadFile(storeFile);
    Check(ProfileStore::SetValue(key, name, value), "setting the same value failed");
    Check(fuzzsupport::ReadFile(storeFile) == written, "the store file does not read back");
    return 0;
}
