#pragma once
// The per-user key/value store that stands in for the registry. Keys are paths of names joined
// by "\" that begin with a root name chosen by the caller ("HKLM", "HKCU"); key and value names
// are compared without regard to ASCII case and keep the spelling they were created with.
// Values are typed: a string (UTF-8) or a 32-bit number.
//
// Two stores: the persistent one in the program home ("profile.reg") and the volatile one under
// the user's runtime folder, which is emptied at log-out or reboot (one file per program home,
// so test homes never share it). A key lives in one of them; looking a key up searches both. A
// key exists when it was created or when a key below it exists, as with the registry.
//
// Every call is one transaction: the store file is read under an exclusive lock on a lock file
// beside it and, when changed, replaced atomically (see AtomicFile.h), so concurrent threads and
// processes never see or write half a store. Any thread. Files are 0600 in 0700 folders.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class ProfileStore {
  public:
    enum class Lifetime { Persistent, Volatile };

    struct Value {
        enum class Type { String, Number };
        Type type = Type::String;
        std::string text;          // Type::String
        std::uint32_t number = 0;  // Type::Number
    };

    // The store files (not created by these calls). The volatile one is empty when the system
    // has no usable runtime folder; volatile keys cannot be created then.
    static std::string PersistentFile();
    static std::string VolatileFile();

    // Where the key lives; nothing when it does not exist.
    static std::optional<Lifetime> FindKey(std::string_view key);
    // Opens the key when it exists (in either store), else creates it in `lifetime`'s store.
    // Returns where it lives; nothing when the store cannot be written.
    static std::optional<Lifetime> CreateKey(std::string_view key, Lifetime lifetime);

    // A value of an existing key. An empty name is the key's default value.
    static std::optional<Value> GetValue(std::string_view key, std::string_view name);
    // Sets a value of an existing key; false when the key does not exist or the store cannot be
    // written.
    static bool SetValue(std::string_view key, std::string_view name, const Value& value);
    // False when there was no such value.
    static bool DeleteValue(std::string_view key, std::string_view name);
    // Deletes the key, its values and every key below it; false when it did not exist.
    static bool DeleteKey(std::string_view key);

    // Writes the key's values and the keys below it (with names relative to it) to `file`.
    static bool ExportKey(std::string_view key, const std::string& file);
    // Replaces the key's contents with those saved in `file`, kept in `lifetime`'s store.
    static bool ImportKey(std::string_view key, const std::string& file, Lifetime lifetime);
};

}  // namespace platform
