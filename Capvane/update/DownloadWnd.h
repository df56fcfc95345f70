#pragma once
// The download window (class "UpdateWnd", skin "UpdateUI.xml", title "更新软件"): fetches one
// file through the server client when it opens, shows its progress and hands the finished file
// to its completion action. Run it modally; it ends with the code of its end message (1234),
// posted by End.
//
// Its owner gives it the link, the file name, the package type, the title, the size the server
// announced, and the actions: what to do with the saved file (its path), when the user wants to
// close it (the close button or the window manager; the action asks and may cancel) and when
// the download failed. While the close action's question is open, a finished or failed
// download and a finished Background job wait for the answer. Work that must not hold up the window
// thread (checking a package) runs through Background; the window closes without waiting for it.
// UI thread only.

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Network/Task.h"
#include "Tessel/RequestData.h"
#include "ui/WindowImplBase.h"

class DownloadWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    static constexpr unsigned kMsgEnd = 1234;
    // End codes: 1 is the finished installation, which shows "已完成安装,可以使用了".
    static constexpr int kCancelled = 0;
    static constexpr int kInstalled = 1;

    struct Setup {
        std::string link;
        std::string fileName;
        PackageType type = PACKAGE_UPDATE;
        QString title;
        std::int64_t expectedSize = -1;  // bytes, -1 when unknown
        std::function<void(DownloadWnd&, const std::string& path, PackageType)> complete;
        std::function<void(DownloadWnd&)> close;
        std::function<void(DownloadWnd&)> failed;
    };

    DownloadWnd(QWidget* owner, Setup setup);
    ~DownloadWnd() override;

    QString GetWindowClassName() const override { return "UpdateWnd"; }
    QString GetSkinFile() const override { return "UpdateUI.xml"; }

    // Posts the end message; the window closes with `code` when it arrives.
    void End(int code);
    // Stops the download (for the close action); true when one was under way.
    bool Cancel();
    bool Cancelled() const { return cancelled_; }
    Http::TaskId Request() const { return request_; }

    // Runs `work` on a thread of its own, then `done` on the window's thread if the window still
    // exists. A job still out when the window goes runs to its end and its `done` is dropped, so
    // `work` must hold what it uses. One job at a time; false when one runs already (a `done`
    // may start the next).
    bool Background(std::function<void()> work, std::function<void()> done);

    // The progress label's text for a report, and the bar's percentage: downloaded / total and
    // downloaded / 1000 / elapsed, both 0 when their divisor is, 4 significant digits.
    static QString ProgressText(const ProgressInfo& progress, double* percent = nullptr);

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override;
    void OnCloseRequest() override;

  private:
    void OnProgress(const ProgressInfo& progress);
    // Runs `work` now, or once the close question is answered (and not by cancelling).
    void WhenNotAsking(std::function<void()> work);

    Setup setup_;
    Http::TaskId request_;
    bool cancelled_ = false;
    bool finished_ = false;  // the file arrived or the download failed
    int reports_ = 0;        // progress reports so far; every tenth is shown
    bool asking_ = false;    // the close action's question is open
    std::vector<std::function<void()>> held_;
    bool working_ = false;  // a Background job has not come back
};
