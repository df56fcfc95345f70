/*
 * Drives one update cycle. Request queries the server, and OnReply or OnBadReply ends the check
 * through Finish. A newer version goes to Offer, or into waiting_ while a recording is busy, where
 * RecordingEnded picks it up. Offer shows VersionNeedUpdate and then Download. Download's modal
 * DownloadWnd verifies the file and finds the installer in one background step, then launches it
 * in a second. Each step ends the window with a DownloadEnd code, which Offer turns into quitting,
 * the download page or a message. checking_ and offering_ allow one check and one offer at a time,
 * and byUser_ records whether any request for the running check was manual.
 */
#include "update/UpdateCheck.h"

#include <QDesktopServices>
#include <QFile>
#include <QUrl>
#include <memory>

#include "Network/URL.h"
#include "Tessel/DownloadSaver.h"
#include "Tessel/HttpAction.h"
#include "Tessel/ReplyFields.h"
#include "Tessel/VersionInfo.h"
#include "app/CLogs.h"
#include "app/MessageWnd.h"
#include "app/MsgMessageBox.h"
#include "settings/SettingsStore.h"
#include "ui/WindowImplBase.h"
#include "update/DownloadWnd.h"
#include "update/InstallerHandOver.h"
#include "update/VersionNeedUpdate.h"
#include "update/VersionNoNeedUpdate.h"

namespace reply = tessel::reply;
using tessel::UpdatePackage;

#ifndef CAPVANE_PACKAGE
// The package name passed to UpdatePackage::Verify when the build defines none.
#define CAPVANE_PACKAGE "capvane"
#endif

namespace {

constexpr int kInstallerPatienceMs = 1500;
// What the hand-over passes to Launch. Only SetInstallerPatienceForTest changes it.
int g_installerPatienceMs = kInstallerPatienceMs;

}  // namespace

void UpdateCheck::SetInstallerPatienceForTest(int ms) {
    // Zero or a negative value restores the 1500 ms default.
    g_installerPatienceMs = ms > 0 ? ms : kInstallerPatienceMs;
}

UpdateCheck::UpdateCheck(ui::WindowImplBase& window, std::function<bool()> recordingBusy,
                         std::function<void()> quit)
    : window_(window), recordingBusy_(std::move(recordingBusy)), quit_(std::move(quit)) {}

QString UpdateCheck::VersionText(const VersionInfo& version) {
    return QString::asprintf("V%u.%u.%u.%u", unsigned(version.Major()), unsigned(version.Minor()),
                             unsigned(version.Aux()), unsigned(version.Maintenance()));
}

QString UpdateCheck::RunningVersionText() { return VersionText(*VersionInfo::GetInstance()); }

bool UpdateCheck::IsTrustedServer(const tessel::ServerSettings& server) {
    // The address the requests go to: the host ends with "/", the path follows it.
    return Http::URL::IsHttpsOrLoopback(server.scheme + "://" + server.host + server.path);
}

void UpdateCheck::ShowMessage(const QString& text) {
    MsgMessageBox box(&window_, text, QString());
    box.ShowModal();
}

void UpdateCheck::Request(bool byUser) {
    // Sticky: once any request for this check is manual, the answer is shown as manual. Finish
    // clears the flag.
    byUser_ = byUser_ || byUser;
    // Only the first request of a check reaches the server, with its own kind. Later ones only
    // change byUser_.
    if (checking_) return;
    checking_ = true;
    HttpAction::GetInstance()->GetNewestVersion(window_.GetHWND(), int(kMsgReply),
                                                byUser ? NEWEST_BY_USER : NEWEST_AUTOMATIC);
}

// The check is over; a manual one that failed says why.
void UpdateCheck::Finish(const QString& failure) {
    // Read and cleared in one step, so the next check starts out automatic.
    const bool byUser = std::exchange(byUser_, false);
    checking_ = false;
    if (byUser && !failure.isEmpty()) ShowMessage(QStringLiteral("检查更新失败：") + failure);
}

void UpdateCheck::OnBadReply() {
    // A bad reply arriving after the check has ended is ignored.
    if (checking_) Finish(QStringLiteral("服务器异常"));
}

void UpdateCheck::OnReply(ui::WParam wParam) {
    // A late or duplicate reply, with no check under way, does nothing.
    if (!checking_) return;
    Json::Value root;
    std::wstring error;
    if (!HttpAction::ParseResponse(root, wParam, error)) {
        Finish(QString::fromStdWString(error));
        return;
    }
    // Saved here because Finish resets byUser_.
    const bool byUser = byUser_;
    // The check ends before any offer, so a new Request may start while the offer dialog is open.
    Finish(QString());
    Pending pending;
    pending.offer = UpdatePackage::ReadOffer(root);
    // Trust is judged from the server settings at reply time and travels with the pending offer.
    pending.trusted = IsTrustedServer(HttpAction::GetInstance()->Server());
    // Only a version newer than ours is an update, whatever "success" says.
    const auto offered = UpdatePackage::ParseVersion(pending.offer.version);
    if (!reply::Succeeded(root) || !offered || offered->Compare(*VersionInfo::GetInstance()) <= 0) {
        // With an offer already open, a manual check does not add the "latest" dialog on top of
        // it.
        if (byUser && !offering_) {
            VersionNoNeedUpdate latest(&window_, RunningVersionText());
            latest.ShowModal();
        }
        return;
    }
    if (offering_) return;
    // A manual result is offered at once even during a recording. Offer then checks again before
    // downloading.
    if (!byUser && recordingBusy_()) {
        // A later automatic result replaces one that was already waiting.
        waiting_ = pending;
        return;
    }
    Offer(pending);
}

void UpdateCheck::RecordingEnded() {
    // Does nothing when no offer waits, an offer is open, or a recording is busy again.
    if (!waiting_ || offering_ || recordingBusy_()) return;
    const Pending pending = *waiting_;
    waiting_.reset();
    Offer(pending);
}

void UpdateCheck::Offer(const Pending& pending) {
    offering_ = true;
    waiting_.reset();
    const auto done = [this] { offering_ = false; };
    // Parsed from the same text that OnReply already accepted, so offered holds a value here.
    const auto offered = UpdatePackage::ParseVersion(pending.offer.version);
    VersionNeedUpdate offer(&window_, VersionText(*offered));
    // done() clears offering_ on every way out. "return done()" only returns void.
    if (offer.ShowModal() != VersionNeedUpdate::kAccepted) return done();
    // Checked again after the dialog, because a recording may have started while it was open.
    if (recordingBusy_()) {
        ShowMessage(QStringLiteral("录屏已经在录制"));
        return done();
    }
    if (!pending.trusted ||
        !UpdatePackage::IsCheckable(pending.offer, *VersionInfo::GetInstance())) {
        CAPVANE_LOG_ALWAYS(pending.trusted
                               ? "update: the offer names no checkable package"
                               : "update: the offer did not come over https or from this machine");
        OfferDownloadPage();
        return done();
    }
    // done() runs before the end code is acted on, so the page dialog and quit_ no longer see an
    // open offer.
    const int end = Download(pending.offer);
    done();
    switch (end) {
        case kHandedOver:
            quit_();
            break;
        case kFailed:
            OfferDownloadPage();
            break;
        case kNoInstaller:
            // As when an installer refuses to start: the page, and the program ends.
            OfferDownloadPage();
            quit_();
            break;
        case kRecording:
            ShowMessage(QStringLiteral("录屏已经在录制"));
            break;
        // DownloadWnd::kCancelled and any other code need nothing further.
        default:
            break;
    }
}

int UpdateCheck::Download(const tessel::UpdateOffer& offer) {
    const std::string target = tessel::DownloadSaver::Folder() + "/" + kPackageFile;
    QFile::remove(QString::fromStdString(target));  // an earlier attempt's
    DownloadWnd::Setup setup;
    setup.link = offer.url;
    setup.fileName = kPackageFile;
    setup.type = PACKAGE_UPDATE;
    setup.title =
        QStringLiteral("新版") + QString::fromStdWString(VersionInfo::GetInstance()->ProductName());
    setup.expectedSize = offer.size;
    // Closing the download window asks the user first instead of closing at once.
    setup.close = [](DownloadWnd& window) {
        const int answer = MessageWnd::MessageBox(
            &window, QStringLiteral("请勿退出更新,否则程序将自动退出。是否退出。"),
            QStringLiteral("提示"), 1);
        if (answer != 4) return;  // "继续" or no answer: the download goes on
        window.Cancel();
        window.End(DownloadWnd::kCancelled);
    };
    setup.failed = [](DownloadWnd& window) {
        CAPVANE_LOG_ALWAYS("update: the download failed");
        window.End(kFailed);
    };
    // Runs once the file is saved. offer is captured by value so the background steps can use it
    // after this call returns.
    setup.complete = [this, offer](DownloadWnd& window, const std::string& path, PackageType) {
        if (recordingBusy_()) {
            window.End(kRecording);
            return;
        }
        struct Outcome {
            UpdatePackage::Verdict verdict = UpdatePackage::Verdict::kUnreadable;
            std::string installer;
            bool started = false;
        };
        // Shared between the background step and its completion, which run at different times.
        auto outcome = std::make_shared<Outcome>();
        // The background step reads this copy of the running version, not the singleton.
        const VersionInfo running = *VersionInfo::GetInstance();
        window.Background(
            [outcome, path, offer, running] {
                // Verification and the installer lookup both run off the window's thread. The
                // lookup runs only for a good package.
                outcome->verdict = UpdatePackage::Verify(path, offer, CAPVANE_PACKAGE, running);
                if (outcome->verdict == UpdatePackage::Verdict::kGood)
                    outcome->installer = InstallerHandOver::FindInstaller();
            },
            [this, outcome, path, window = &window] {
                // A cancel during the background step takes precedence over any result.
                if (window->Cancelled()) return;
                if (outcome->verdict != UpdatePackage::Verdict::kGood) {
                    CAPVANE_LOG_ALWAYS(std::string("update: package refused, ") +
                                       UpdatePackage::Words(outcome->verdict));
                    window->End(kFailed);
                } else if (recordingBusy_()) {
                    window->End(kRecording);
                } else if (outcome->installer.empty()) {
                    CAPVANE_LOG_ALWAYS("update: no installer for Debian packages is registered");
                    window->End(kNoInstaller);
                } else {
                    // xdg-open is watched for a moment before it counts as started: not on the
                    // window's thread.
                    window->Background(
                        [outcome, path, patience = g_installerPatienceMs] {
                            outcome->started = InstallerHandOver::Launch(path, patience) ==
                                               InstallerHandOver::Outcome::kStarted;
                        },
                        [outcome, window] {
                            // A failed launch is treated as no installer, so Offer shows the page
                            // and ends the program.
                            if (!outcome->started) {
                                window->End(kNoInstaller);
                                return;
                            }
                            CAPVANE_LOG_ALWAYS("update: handed to " + outcome->installer);
                            window->End(kHandedOver);
                        });
                }
            });
    };
    int end = DownloadWnd::kCancelled;
    {
        DownloadWnd window(&window_, std::move(setup));
        end = window.ShowModal();
    }  // its check has ended here
    // Only the installer may still want the file.
    if (end != kHandedOver) QFile::remove(QString::fromStdString(target));
    return end;
}

void UpdateCheck::OfferDownloadPage() {
    const QString page = QString::fromStdString(SettingsStore().GetDownloadPage());
    const int answer = MessageWnd::MessageBox(
        &window_, QStringLiteral("请点击确定到官网") + page + QStringLiteral("下载最新版"),
        QStringLiteral("更新出现新错误"), 3);
    // The page comes from the settings. Only a strictly parsed https address with a host is
    // opened; anything else is logged and dropped.
    const QUrl url(page, QUrl::StrictMode);
    if (answer != 3) return;
    if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) {
        CAPVANE_LOG_ALWAYS("update: the download page is not an https address");
        return;
    }
    QDesktopServices::openUrl(url);
}
