/*
 * Keeps the signed-in profile: document members go through AbsUser's lock and are saved there,
 * while the package and system names, domain, user info link and phone flag are fields guarded by
 * memoryMutex. Both constructors fill the package and system names from the registry before the
 * object is used, falling back to build and system values when the registry has none. The history
 * methods change the document's "history" array and save under AbsUser's mutex.
 */
#include "User.h"

#include "Registry.h"
#include "SystemInfo.h"
#include "VersionInfo.h"
#include "platform/Text.h"

User* User::GetInstance() {
    // A function-local static, built once on first call even when several threads call at the same
    // time, and destroyed at exit.
    static User instance;
    return &instance;
}

User::User() : AbsUser() { ReadRegistry(); }

User::User(const std::wstring& dataDirectory) : AbsUser(dataDirectory) { ReadRegistry(); }

User::~User() = default;

void User::ReadRegistry() {
    std::wstring text;
    std::string package;
    Registry packageKey(HKEY_LOCAL_MACHINE);
    const std::wstring key = L"Software\\" + VersionInfo::GetInstance()->OriginalName();
    if (packageKey.Open(key.c_str()) == Registry::kSuccess && packageKey.Read(L"PackageName", text))
        package = platform::WideToUtf8(text);
    packageKey.Close();

    std::string system;
    Registry systemKey(HKEY_LOCAL_MACHINE);
    text.clear();
    if (systemKey.Open(L"Software\\Microsoft\\Windows NT\\CurrentVersion") == Registry::kSuccess &&
        systemKey.Read(L"CurrentVersion", text))
        system = platform::WideToUtf8(text);
    systemKey.Close();

    // Both registry reads happen before memoryMutex is taken, so the lock only covers the stores.
    std::lock_guard lock(memoryMutex);
    // Nothing here writes these values (there is no installer's registry): the Debian package
    // this build makes and the running system stand in, so statistics and feedback requests
    // say what they are about.
#ifdef CAPVANE_PACKAGE_NAME
    if (package.empty()) package = CAPVANE_PACKAGE_NAME;
#endif
    // With no version from the registry, SystemVersionText is used, and every path through it
    // returns non-empty text.
    if (system.empty()) system = SystemVersionText();
    // An empty package name becomes "unknown", so PackageName is never empty unless a caller sets
    // it so.
    packageName = package.empty() ? "unknown" : package;
    systemName = system;
}

void User::PackageName(const std::string& value) {
    std::lock_guard lock(memoryMutex);
    packageName = value;
}
std::string User::PackageName() const {
    std::lock_guard lock(memoryMutex);
    return packageName;
}
void User::SystemName(const std::string& value) {
    std::lock_guard lock(memoryMutex);
    systemName = value;
}
std::string User::SystemName() const {
    std::lock_guard lock(memoryMutex);
    return systemName;
}
void User::Domain(const std::string& value) {
    std::lock_guard lock(memoryMutex);
    domain = value;
}
std::string User::Domain() const {
    std::lock_guard lock(memoryMutex);
    return domain;
}
void User::UserInfoUrl(const std::string& value) {
    std::lock_guard lock(memoryMutex);
    userInfoUrl = value;
}
std::string User::UserInfoUrl() const {
    std::lock_guard lock(memoryMutex);
    return userInfoUrl;
}
void User::NeedBingPhone(bool value) {
    std::lock_guard lock(memoryMutex);
    needBindPhone = value;
}
bool User::NeedBingPhone() const {
    std::lock_guard lock(memoryMutex);
    return needBindPhone;
}

void User::AddHistoryFile(const std::wstring& path) {
    std::lock_guard lock(mutex);
    Json::Value& history = root["history"];
    // A missing "history", or one that is not an array, is replaced by an empty array, and
    // whatever was there before is lost.
    if (!history.isArray()) history = Json::Value(Json::arrayValue);
    history.append(platform::WideToUtf8(path));
    SaveLocked();
}

std::vector<std::wstring> User::GetHistoryFiles() const {
    std::lock_guard lock(mutex);
    std::vector<std::wstring> files;
    // Checked first, because indexing a Json::Value by name requires an object (or null).
    if (!root.isObject()) return files;
    const Json::Value& history = root["history"];
    if (!history.isArray()) return files;
    for (const Json::Value& entry : history)
        if (entry.isString()) files.push_back(platform::Utf8ToWide(entry.asString()));
    return files;
}

void User::RemoveHistoryFile(const std::wstring& path) {
    std::lock_guard lock(mutex);
    // isMember is tested before operator[] because the non-const operator[] would add a null
    // "history" member to the document.
    if (!root.isObject() || !root.isMember("history") || !root["history"].isArray()) return;
    Json::Value& history = root["history"];
    const std::string wanted = platform::WideToUtf8(path);
    // Only the first match is removed and saved; later duplicates stay.
    for (Json::ArrayIndex i = 0; i < history.size(); ++i) {
        if (history[i].isString() && history[i].asString() == wanted) {
            Json::Value removed;
            history.removeIndex(i, &removed);
            SaveLocked();
            return;
        }
    }
}

void User::Logout() {
    std::lock_guard lock(mutex);
    // The folder is read before root is replaced, so even a default folder is stored by name
    // afterwards.
    const std::wstring savepath = SavepathLocked();
    root = Json::Value(Json::objectValue);
    root["savepath"] = platform::WideToUtf8(savepath);
    SaveLocked();
}
