#pragma once
// The user's configuration document: a JSON object kept in the file "config" of a per-program
// data folder ($XDG_DATA_HOME/<program's internal name>, 0700; the file 0600), with typed access
// by key. Saving replaces the file atomically (temporary file, fsync, rename). A file that cannot
// be read or is not a JSON object is moved aside as "config.bad-<time>" (never truncated) and the
// program goes on with an empty document; if it cannot even be moved aside, nothing is saved over
// it. All members may be called from any thread; the document is guarded by one lock.

#include <json/json.h>

#include <mutex>
#include <string>

#include "TesselExport.h"

class TESSEL_API AbsUser {
  public:
    // The default data folder.
    AbsUser();
    // A profile kept in another folder (tests, other programs).
    explicit AbsUser(const std::wstring& dataDirectory);
    AbsUser(const AbsUser&) = delete;
    AbsUser& operator=(const AbsUser&) = delete;
    // Saves the document once more when the last save failed.
    virtual ~AbsUser();

    // Writes the document now.
    void SaveConfig();

    // Stores the recordings folder under "savepath" and saves.
    void Savepath(const std::wstring& path);
    // The stored folder; without one, DataDirectory() + "/file", created but not stored.
    std::wstring Savepath() const;

    // True when nobody is signed in ("uid" empty or absent).
    bool IsUnlog() const;

    const std::wstring& DataDirectory() const { return dataDirectory; }
    // DataDirectory() + "/config".
    std::wstring ConfigFile() const;
    // $XDG_DATA_HOME (~/.local/share) + "/" + the running program's internal name (its file name
    // when it has no version block).
    static std::wstring DefaultDataDirectory();

  protected:
    // Sets member `key` to the text and saves at once.
    void ConfigElement(const std::string& key, const std::string& value);
    // The member's text; empty when it is absent or not a string.
    std::string ConfigElement(const std::string& key) const;

    // Writes the document; the caller holds `mutex`.
    void SaveLocked();
    std::wstring SavepathLocked() const;

    mutable std::mutex mutex;
    Json::Value root;      // guarded by mutex; null or an object
    bool unsaved = false;  // guarded by mutex; the last save failed

  private:
    void Load();

    std::wstring dataDirectory;
    bool saveBlocked = false;  // the unreadable file could not be moved aside
};
