#pragma once
// What the recorder asks of the shared services (Tessel): the server client (software type,
// configuration, the start report, engine error reports, the newest-version check) and the two
// registry marks it keeps (the first-run guide's mark and the user id key), and the desktop
// operations it lends Tessel.
//
// Nothing here ever waits for the network: requests are queued on the client's worker and
// answered, if at all, by posted messages that carry their own objects (see Tessel/HttpAction.h);
// a window that does not handle a reply simply leaves it unhandled. UI thread only.

#include <string>

#include "platform/WindowMessages.h"

class AppServices {
  public:
    static AppServices& Instance();

    // Gives Tessel's desktop operations (File::OpenFileBySystem, File::OpenDirAndSelectFile) the
    // window library's implementations. Once, after the QApplication exists.
    void InstallDesktopHooks();

    void SetSoftType(const std::string& type);
    void RequestConfig();
    void ReportStart();
    // An engine failure, in the report's own words; a reply, if any, is posted to `window`.
    void SendErrorReport(platform::WindowHandle window, const std::string& message);
    // The feedback form's request; its outcome is posted to `window` as `replyMessage` with the
    // HTTP status as lParam (0 when no answer came).
    void SendFeedback(platform::WindowHandle window, unsigned replyMessage,
                      const std::string& phone, const std::string& text);

    // "SOFTWARE\RCUSERGUIDE": present once the first-run guide has been shown.
    enum class MarkState { kPresent, kMissing, kUnreadable };
    MarkState GuideMark() const;
    bool WriteGuideMark() const;

    // The signed-in user's id, empty when nobody is signed in.
    std::string UserId() const;
    // "SoftWare\Microsoft\Windows NT\CurrentVersion\screenruserid", default value.
    bool WriteUserIdKey(const std::string& userId) const;

    const std::string& SoftType() const { return softType_; }
    int ErrorReportsSent() const { return errorReports_; }

  private:
    AppServices() = default;
    std::string softType_;
    int errorReports_ = 0;
};
