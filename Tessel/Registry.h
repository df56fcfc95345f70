#pragma once
// Registry keys and values on the per-user profile store (platform/ProfileStore.h). Both roots,
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, live in the user's own store, so nothing needs
// administrator rights. Key and value names are compared without regard to ASCII case, so
// "SoftWare\..." and "Software\..." name the same key. Values are typed: strings and 32-bit
// numbers; reading a value as the other type fails. CreateKey makes volatile keys (gone after
// log-out or reboot), as the program's callers expect. Results are 1 for success and 0 for
// failure unless stated. An object is used by one thread at a time; the store is shared safely.

#include <cstddef>
#include <cstdint>
#include <string>

#include "TesselExport.h"

enum class RegistryRoot { LocalMachine, CurrentUser };
inline constexpr RegistryRoot HKEY_LOCAL_MACHINE = RegistryRoot::LocalMachine;
inline constexpr RegistryRoot HKEY_CURRENT_USER = RegistryRoot::CurrentUser;

class TESSEL_API Registry {
  public:
    // Open's results.
    static constexpr long kSuccess = 0;
    static constexpr long kFileNotFound = 2;
    // Characters (terminator included) that Read fills into a caller's buffer without a size.
    static constexpr std::size_t kDefaultBufferChars = 100;

    explicit Registry(RegistryRoot root);
    Registry(const Registry&) = default;
    Registry& operator=(const Registry&) = default;
    virtual ~Registry();

    // Opens a subkey of the held key for reading: kSuccess, or kFileNotFound when it does not
    // exist. On success the object holds the subkey.
    long Open(const wchar_t* subKey);
    // Opens the subkey of the held key, creating it as a volatile key when missing.
    int CreateKey(const wchar_t* subKey);

    int Read(const wchar_t* name, int* value);
    int Read(const wchar_t* name, unsigned long* value);
    int Read(const wchar_t* name, std::uint32_t* value);
    // A string value into the caller's buffer of kDefaultBufferChars characters (or `capacity`),
    // zero-terminated; a longer value fails and leaves the buffer unchanged.
    int Read(const wchar_t* name, wchar_t* buffer);
    int Read(const wchar_t* name, wchar_t* buffer, std::size_t capacity);
    int Read(const wchar_t* name, std::wstring& text);

    int Write(const wchar_t* name, const wchar_t* text);
    int Write(const wchar_t* name, int value);
    int Write(const wchar_t* name, unsigned long value);
    int Write(const wchar_t* name, std::uint32_t value);

    int DeleteValue(const wchar_t* name);
    // Deletes the value `name` directly under `root`.
    int DeleteKey(RegistryRoot root, const wchar_t* name);

    // Saves the held key (values and subkeys) to a file / replaces it with the contents of such a
    // file, as a volatile key.
    int SaveKey(const wchar_t* file);
    int RestoreKey(const wchar_t* file);

    // Forgets the opened key; the object holds its root again.
    void Close();

    // The held key's full name in the store ("HKLM\Software\..."), UTF-8.
    const std::string& KeyName() const { return key; }

  private:
    RegistryRoot root;
    std::string key;
};
