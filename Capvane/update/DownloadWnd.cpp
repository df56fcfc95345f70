#include "update/DownloadWnd.h"

#include <memory>
#include <thread>

#include "Tessel/HttpAction.h"
#include "app/MsgMessageBox.h"
#include "ui/CProgressUI.h"

DownloadWnd::DownloadWnd(QWidget* owner, Setup setup)
    : setup_(std::move(setup)), request_(HttpAction::kNoRequest) {
    if (Create(owner, QStringLiteral("更新软件"), ui::UI_WNDSTYLE_DIALOG)) CenterWindow();
}

DownloadWnd::~DownloadWnd() { Cancel(); }

void DownloadWnd::InitWindow() {
    FindControl("apptitlelbl").SetText(setup_.title);
    FindControl("progresslbl").SetText(ProgressText(ProgressInfo(0, 0, 0)));
    ui::CProgressUI(FindControl("progressprog")).SetValue(0);
    request_ = HttpAction::GetInstance()->PullPackage(GetHWND(), setup_.type, setup_.link,
                                                      setup_.fileName, setup_.expectedSize);
    // A link that is not http(s) fails like any other download, once the window runs.
    if (request_ == HttpAction::kNoRequest)
        platform::PostMessage(
            GetHWND(), MSG_DOWNLOAD_FAILED,
            platform::MessagePayload(std::make_unique<std::string>(setup_.fileName)), setup_.type);
}

void DownloadWnd::End(int code) { platform::PostMessage(GetHWND(), kMsgEnd, ui::WParam(code), 0); }

bool DownloadWnd::Cancel() {
    cancelled_ = true;
    if (request_ == HttpAction::kNoRequest) return false;
    return HttpAction::GetInstance()->CancelRequest(
        std::exchange(request_, HttpAction::kNoRequest));
}

bool DownloadWnd::Background(std::function<void()> work, std::function<void()> done) {
    if (working_) return false;
    working_ = true;
    const platform::WindowHandle window = GetHWND();
    // Detached: checking a package may take many seconds, and a window closed meanwhile (the
    // user gave the update up) must not wait for it on the window thread.
    std::thread([this, window, work = std::move(work), done = std::move(done)]() mutable {
        work();
        // Delivered only while the window exists, so `this` is alive when it runs.
        platform::PostTask(window, [this, done = std::move(done)]() mutable {
            working_ = false;
            WhenNotAsking(std::move(done));
        });
    }).detach();
    return true;
}

QString DownloadWnd::ProgressText(const ProgressInfo& progress, double* percent) {
    const double part = progress.total > 0 ? progress.downloaded / progress.total * 100 : 0;
    const double speed = progress.elapsed > 0 ? progress.downloaded / 1000 / progress.elapsed : 0;
    if (percent) *percent = part;
    return QString::asprintf("进度：%.4gkb/s。\n已下载: %.4g%%", speed, part);
}

void DownloadWnd::OnProgress(const ProgressInfo& progress) {
    // Every tenth report, from the first: the label stays readable at libcurl's report rate.
    if (reports_++ % 10 != 0) return;
    double percent = 0;
    FindControl("progresslbl").SetText(ProgressText(progress, &percent));
    ui::CProgressUI(FindControl("progressprog")).SetValue(int(percent));
}

void DownloadWnd::Notify(ui::TNotifyUI& msg) {
    if (msg.sType == "click" && msg.pSender.GetName() == "closebtn") OnCloseRequest();
}

void DownloadWnd::OnCloseRequest() {
    if (asking_) return;  // the question is open already
    if (!setup_.close) {
        End(kCancelled);
        return;
    }
    asking_ = true;
    setup_.close(*this);
    asking_ = false;
    // What arrived while the user was asked waited for the answer (else the window could end
    // under its own open question); a cancel drops it.
    auto held = std::exchange(held_, {});
    if (cancelled_) return;
    for (auto& work : held) work();
}

void DownloadWnd::WhenNotAsking(std::function<void()> work) {
    if (asking_)
        held_.push_back(std::move(work));
    else
        work();
}

ui::LRESULT DownloadWnd::HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                             bool& handled) {
    handled = true;
    switch (message) {
        case MSG_DOWNLOAD_PROGRESS:
            // Reports are posted before their transfer's end, so none follows it.
            OnProgress(*reinterpret_cast<const ProgressInfo*>(wParam));
            return 0;
        case MSG_DOWNLOAD_DONE:
            if (finished_ || cancelled_ || lParam != setup_.type) return 0;
            finished_ = true;
            request_ = HttpAction::kNoRequest;
            ui::CProgressUI(FindControl("progressprog")).SetValue(100);
            WhenNotAsking([this, path = *reinterpret_cast<const std::string*>(wParam),
                           type = PackageType(lParam)] {
                if (setup_.complete) setup_.complete(*this, path, type);
            });
            return 0;
        case MSG_DOWNLOAD_FAILED:
            if (finished_ || cancelled_ || lParam != setup_.type) return 0;
            finished_ = true;
            request_ = HttpAction::kNoRequest;
            WhenNotAsking([this] {
                if (setup_.failed)
                    setup_.failed(*this);
                else
                    End(kCancelled);
            });
            return 0;
        case kMsgEnd:
            if (int(wParam) == kInstalled) {
                MsgMessageBox box(this, QStringLiteral("已完成安装,可以使用了"),
                                  QStringLiteral("提示"));
                box.ShowModal();
            }
            Close(int(wParam));
            return 0;
        default:
            handled = false;
            return 0;
    }
}
