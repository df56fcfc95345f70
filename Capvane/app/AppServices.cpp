/*
 * A single process-wide object through which the app reaches the server client, the Windows
 * registry and the desktop hooks. Sending calls go to HttpAction's singleton, some with the window
 * and reply message that receive the answer. The registry calls read or write marks under
 * HKEY_LOCAL_MACHINE. UserId reads the signed-in account from User.
 */
#include "app/AppServices.h"

#include <QString>

#include "Tessel/DesktopHooks.h"
#include "Tessel/HttpAction.h"
#include "Tessel/Registry.h"
#include "Tessel/User.h"
#include "app/CLogs.h"
#include "platform/Text.h"
#include "ui/DesktopServices.h"

namespace {

constexpr const wchar_t* kGuideKey = L"SOFTWARE\\RCUSERGUIDE";
constexpr const wchar_t* kUserIdKey =
    L"SoftWare\\Microsoft\\Windows NT\\CurrentVersion\\screenruserid";

}  // namespace

AppServices& AppServices::Instance() {
    // Built on the first call and shared by every caller after it.
    static AppServices services;
    return services;
}

void AppServices::InstallDesktopHooks() {
    tessel::DesktopHooks hooks;
    hooks.openWithSystem = ui::DesktopServices::OpenWithSystem;
    hooks.showInFolder = ui::DesktopServices::ShowInFolder;
    tessel::SetDesktopHooks(&hooks);
}

void AppServices::SetSoftType(const std::string& type) {
    softType_ = type;
    // The profile and the version block are read at their first use, after the first window.
    HttpAction::GetInstance()->SoftType(type);
}

void AppServices::RequestConfig() { HttpAction::GetInstance()->GetConfig(); }

void AppServices::ReportStart() {
    HttpAction::GetInstance()->SendStastastics(OPEN_STATISTICS, std::string());
}

void AppServices::SendErrorReport(platform::WindowHandle window, const std::string& message) {
    // Counted before sending, so the count includes reports whose request later fails.
    ++errorReports_;
    CAPVANE_LOG("error report: " + message);
    const std::wstring text = platform::Utf8ToWide(message);
    HttpAction::GetInstance()->SendErrorMsg(window, text.c_str());
}

void AppServices::SendFeedback(platform::WindowHandle window, unsigned replyMessage,
                               const std::string& phone, const std::string& text) {
    HttpAction::GetInstance()->Feedback(window, int(replyMessage), "phone", phone, text, UserId());
}

AppServices::MarkState AppServices::GuideMark() const {
    Registry key(HKEY_LOCAL_MACHINE);
    const long opened = key.Open(kGuideKey);
    // A key that does not exist is told apart from one that exists but could not be opened, for
    // example when access is refused.
    if (opened == Registry::kFileNotFound) return MarkState::kMissing;
    if (opened != Registry::kSuccess) return MarkState::kUnreadable;
    std::wstring text;
    key.Read(L"text", text);  // what it holds does not matter
    return MarkState::kPresent;
}

bool AppServices::WriteGuideMark() const {
    Registry key(HKEY_LOCAL_MACHINE);
    // Both steps must return 1; when the key cannot be created, the value is never written.
    return key.CreateKey(kGuideKey) == 1 && key.Write(L"text", L"3") == 1;
}

std::string AppServices::UserId() const { return User::GetInstance()->UserId(); }

bool AppServices::WriteUserIdKey(const std::string& userId) const {
    Registry key(HKEY_LOCAL_MACHINE);
    const std::wstring id = platform::Utf8ToWide(userId);
    // The empty value name writes the key's default value.
    return key.CreateKey(kUserIdKey) == 1 && key.Write(L"", id.c_str()) == 1;
}
