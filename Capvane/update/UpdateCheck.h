#pragma once
// The main window's update check: automatic one second after start, and manual from the menus.
// A reply offering a version newer than ours opens VersionNeedUpdate; accepted, DownloadWnd
// fetches the package ("update.deb" in the private download folder) and, once it is verified,
// hands it to the desktop's installer (InstallerHandOver) and the program ends normally (exit
// code 0). A manual check that finds nothing newer shows VersionNoNeedUpdate; a failed manual
// check says why in a message box; the automatic check is silent about both.
//
// Nothing unverified is handed over: the reply must have come over https or from this machine
// (the loopback), with an http(s) "url", a "size", a "sha256" and a newer "version", and the
// saved file must match them and be our Debian package (tessel::UpdatePackage). Otherwise, and
// when a download fails, the download page is offered instead and no file is left.
//
// While a recording is on (or starting, stopping, or scheduled) nothing is downloaded or handed
// over: accepting says "录屏已经在录制", a download finishing then is dropped, and an automatic
// offer waits until the recording has ended. One check and one offer at a time. UI thread only.

#include <QString>
#include <functional>
#include <optional>

#include "Tessel/ServerSettings.h"
#include "Tessel/UpdatePackage.h"
#include "ui/UiDefs.h"

namespace ui {
class WindowImplBase;
}
class VersionInfo;

class UpdateCheck {
  public:
    static constexpr unsigned kMsgReply = 1225;
    // The package's name in the download folder.
    static constexpr const char* kPackageFile = "update.deb";

    // How the download window ended, besides DownloadWnd::kCancelled.
    enum DownloadEnd {
        kHandedOver = 2,   // the installer has the package
        kFailed = 3,       // the download or the check of the package failed
        kNoInstaller = 4,  // no installer is registered, or it did not start
        kRecording = 5,    // a recording began meanwhile
    };

    // `recordingBusy`: a recording is on or under way; `quit`: ends the program normally.
    UpdateCheck(ui::WindowImplBase& window, std::function<bool()> recordingBusy,
                std::function<void()> quit);

    // Asks the server; `byUser` from a menu. A check under way is not asked twice (a manual
    // request then makes its answer a manual one).
    void Request(bool byUser);
    // The window's 1225, and its 1233 naming 1225.
    void OnReply(ui::WParam wParam);
    void OnBadReply();
    // The recording ended: an automatic offer that waited for it is made now.
    void RecordingEnded();

    // "V1.2.3.4" with the four 16-bit numbers.
    static QString VersionText(const VersionInfo& version);
    // The running program's.
    static QString RunningVersionText();
    // The server's replies may name a package to install: https, or this machine.
    static bool IsTrustedServer(const tessel::ServerSettings& server);

    // How long xdg-open is watched for a failure when it is handed the package
    // (InstallerHandOver::Launch); tests lengthen it to hold the hand-over open. 0: the usual.
    static void SetInstallerPatienceForTest(int ms);

  private:
    struct Pending {
        tessel::UpdateOffer offer;
        bool trusted = false;
    };

    void Finish(const QString& failure);
    void Offer(const Pending& pending);
    int Download(const tessel::UpdateOffer& offer);
    void OfferDownloadPage();
    void ShowMessage(const QString& text);

    ui::WindowImplBase& window_;
    std::function<bool()> recordingBusy_;
    std::function<void()> quit_;
    bool checking_ = false;
    bool byUser_ = false;
    bool offering_ = false;
    std::optional<Pending> waiting_;  // an automatic offer waiting for the recording's end
};
