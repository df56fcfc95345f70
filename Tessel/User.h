#pragma once
// Who is signed in, and the few settings that outlive the program outside its settings file:
// the account (document members "uid", "username", "nickname", "nickpath", "openid", "openkey"),
// the recordings folder and the history of recorded files (AbsUser's document), plus values that
// live in memory only: the install package name and system version read from the registry at
// start, and what the server's configuration reply said. Any thread: the document is guarded by
// AbsUser's lock, the in-memory values by their own.

#include <mutex>
#include <string>
#include <vector>

#include "AbsUser.h"
#include "TesselExport.h"

class TESSEL_API User : public AbsUser {
  public:
    // The process-wide profile in the default data folder; destroyed (and saved) at unload.
    static User* GetInstance();

    // A profile in another folder (tests, other programs); reads the registry like the instance.
    explicit User(const std::wstring& dataDirectory);
    ~User() override;

    // Document members: setters store and save at once; getters give the text or empty.
    void UserId(const std::string& value) { ConfigElement("uid", value); }
    std::string UserId() const { return ConfigElement("uid"); }
    void Username(const std::string& value) { ConfigElement("username", value); }
    std::string Username() const { return ConfigElement("username"); }
    void Nickname(const std::string& value) { ConfigElement("nickname", value); }
    std::string Nickname() const { return ConfigElement("nickname"); }
    void NickPhotoPath(const std::string& value) { ConfigElement("nickpath", value); }
    std::string NickPhotoPath() const { return ConfigElement("nickpath"); }
    void Openid(const std::string& value) { ConfigElement("openid", value); }
    std::string Openid() const { return ConfigElement("openid"); }
    void Openkey(const std::string& value) { ConfigElement("openkey", value); }
    std::string Openkey() const { return ConfigElement("openkey"); }

    // In memory only.
    void PackageName(const std::string& value);
    std::string PackageName() const;
    void SystemName(const std::string& value);
    std::string SystemName() const;
    void Domain(const std::string& value);
    std::string Domain() const;
    void UserInfoUrl(const std::string& value);
    std::string UserInfoUrl() const;
    void NeedBingPhone(bool value);
    bool NeedBingPhone() const;

    // Appends the path to "history" and saves, so a crash loses no finished recording's entry.
    void AddHistoryFile(const std::wstring& path);
    // The history, oldest first; empty when there is none or it is not a list.
    std::vector<std::wstring> GetHistoryFiles() const;
    // Removes the first entry equal to the path and saves; nothing when there is none.
    void RemoveHistoryFile(const std::wstring& path);

    // Signs out: empties the document except the recordings folder (the default one included,
    // which is then stored explicitly) and saves. In-memory values stay.
    void Logout();

  private:
    User();
    void ReadRegistry();

    mutable std::mutex memoryMutex;
    std::string packageName;  // guarded by memoryMutex, as are the four below
    std::string systemName;
    std::string domain;
    std::string userInfoUrl;
    bool needBindPhone = false;
};
