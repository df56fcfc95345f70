/*
 * Maps the Windows-style Registry interface onto ProfileStore. An object holds the full UTF-8 name
 * of one key, which starts as its root's short name ("HKLM" or "HKCU"). Open and CreateKey
 * lengthen that name by a subkey, reads, writes and deletes address values under it, and Close
 * returns it to the root. Wide names are converted to UTF-8 on every call, and a null pointer
 * stands for an empty name.
 */
#include "Registry.h"

#include <cstring>
#include <optional>

#include "platform/ProfileStore.h"
#include "platform/Text.h"

namespace {

using platform::ProfileStore;

std::string RootName(RegistryRoot root) {
    return root == RegistryRoot::LocalMachine ? "HKLM" : "HKCU";
}

std::string Narrow(const wchar_t* text) {
    return text ? platform::WideToUtf8(text) : std::string();
}

// With key "HKCU" and subKey L"Software\\App" this gives "HKCU\\Software\\App"; a null or empty
// subKey gives "HKCU" unchanged.
std::string Join(const std::string& key, const wchar_t* subKey) {
    const std::string sub = Narrow(subKey);
    return sub.empty() ? key : key + "\\" + sub;
}

// Yields nothing both for a missing value and for a string value, which is why the numeric Read
// overloads fail on a type mismatch.
std::optional<std::uint32_t> ReadNumber(const std::string& key, const wchar_t* name) {
    auto value = ProfileStore::GetValue(key, Narrow(name));
    if (!value || value->type != ProfileStore::Value::Type::Number) return std::nullopt;
    return value->number;
}

int WriteValue(const std::string& key, const wchar_t* name, ProfileStore::Value value) {
    return ProfileStore::SetValue(key, Narrow(name), value) ? 1 : 0;
}

int WriteNumber(const std::string& key, const wchar_t* name, std::uint32_t number) {
    return WriteValue(key, name, {ProfileStore::Value::Type::Number, {}, number});
}

}  // namespace

Registry::Registry(RegistryRoot root) : root(root), key(RootName(root)) {}

Registry::~Registry() = default;

long Registry::Open(const wchar_t* subKey) {
    const std::string wanted = Join(key, subKey);
    // The held key changes only once the subkey is found, so a failed Open leaves the object where
    // it was.
    if (!ProfileStore::FindKey(wanted)) return kFileNotFound;
    key = wanted;
    return kSuccess;
}

int Registry::CreateKey(const wchar_t* subKey) {
    const std::string wanted = Join(key, subKey);
    // As in Open, the held key is replaced only after the store has created the key, so a failure
    // changes nothing.
    if (!ProfileStore::CreateKey(wanted, ProfileStore::Lifetime::Volatile)) return 0;
    key = wanted;
    return 1;
}

int Registry::Read(const wchar_t* name, int* value) {
    auto number = ReadNumber(key, name);
    if (!number || !value) return 0;
    *value = static_cast<int>(*number);
    return 1;
}

int Registry::Read(const wchar_t* name, unsigned long* value) {
    auto number = ReadNumber(key, name);
    if (!number || !value) return 0;
    *value = *number;
    return 1;
}

int Registry::Read(const wchar_t* name, std::uint32_t* value) {
    auto number = ReadNumber(key, name);
    if (!number || !value) return 0;
    *value = *number;
    return 1;
}

int Registry::Read(const wchar_t* name, wchar_t* buffer) {
    return Read(name, buffer, kDefaultBufferChars);
}

int Registry::Read(const wchar_t* name, wchar_t* buffer, std::size_t capacity) {
    std::wstring text;
    // The + 1 counts the terminator. With a capacity of 100, a 99-character value fits, while a
    // 100-character value fails before anything is copied.
    if (!buffer || !Read(name, text) || text.size() + 1 > capacity) return 0;
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

int Registry::Read(const wchar_t* name, std::wstring& text) {
    auto value = ProfileStore::GetValue(key, Narrow(name));
    if (!value || value->type != ProfileStore::Value::Type::String) return 0;
    text = platform::Utf8ToWide(value->text);
    return 1;
}

int Registry::Write(const wchar_t* name, const wchar_t* text) {
    return WriteValue(key, name, {ProfileStore::Value::Type::String, Narrow(text), 0});
}

int Registry::Write(const wchar_t* name, int value) {
    // The stored form is unsigned 32-bit: -1 is written as 4294967295 and reads back as -1 through
    // Read(int*).
    return WriteNumber(key, name, static_cast<std::uint32_t>(value));
}

int Registry::Write(const wchar_t* name, unsigned long value) {
    // Where unsigned long is 64 bits wide, any bits above the low 32 are dropped before storing.
    return WriteNumber(key, name, static_cast<std::uint32_t>(value));
}

int Registry::Write(const wchar_t* name, std::uint32_t value) {
    return WriteNumber(key, name, value);
}

int Registry::DeleteValue(const wchar_t* name) {
    return ProfileStore::DeleteValue(key, Narrow(name)) ? 1 : 0;
}

int Registry::DeleteKey(RegistryRoot from, const wchar_t* name) {
    // Works on the root given by `from`, not on the held key, so earlier Open and CreateKey calls
    // have no effect here.
    return ProfileStore::DeleteValue(RootName(from), Narrow(name)) ? 1 : 0;
}

int Registry::SaveKey(const wchar_t* file) {
    return ProfileStore::ExportKey(key, Narrow(file)) ? 1 : 0;
}

int Registry::RestoreKey(const wchar_t* file) {
    return ProfileStore::ImportKey(key, Narrow(file), ProfileStore::Lifetime::Volatile) ? 1 : 0;
}

// Only resets the held name; nothing in the store is closed or released.
void Registry::Close() { key = RootName(root); }
