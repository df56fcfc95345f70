/*
 * Drives the camera recording window: InitWindow fills the camera list and the save folder, then a
 * 10 ms timer builds the preview and finished panes over "layoutss" and asks the engine to open
 * the selected camera. The engine answers with kMsgOpened and kMsgClosed through
 * HandleCustomMessage, which sets cameraOpen_, reopens the camera after a close while the preview
 * pane shows, or ends the window once closing_ is set. Refresh copies the host's recording state
 * into the play button, the stop button and the time label, and keeps the one-second tick timer
 * running only while the state is not idle. Switching camera, stopping and closing all go through
 * CloseCamera, so the next Open waits for the engine's closed answer.
 */
#include "camera/MediaPlay.h"

#include <QKeyEvent>

#include "app/MsgMessageBox.h"
#include "app/ProductLinks.h"
#include "recording/CDrRecordingSetting.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"

namespace {

// Appended after each play-button picture's file attribute, so both pictures are drawn at the same
// place in the button.
const QString kPlaceOfImage = QStringLiteral(" source='0,0,20,24' dest='39,37,59,61' ");

}  // namespace

void MediaPlay::InitWindow() {
    auto combo = FindControl<ui::CComboUI>("vdexcombomic");
    for (const std::string& name : host_.CameraNames()) combo.AddItem(QString::fromStdString(name));
    if (combo.GetCount() > 0) combo.SelectItem(0, false);
    // The drop-down's height follows the item count at 19 px per item plus 2: three cameras give
    // "0, 59".
    combo.SetAttribute("dropboxsize", QStringLiteral("0, %1").arg(19 * combo.GetCount() + 2));
    FindControl("playlblsavedir").SetText(QString::fromStdString(SettingsStore().GetSavePath()));
    // Both buttons must exist; otherwise working_ stays false, Notify ignores every click except
    // close, and no camera opens because the open timer is never set.
    working_ = FindControl("playbtnplay") && FindControl("playbtnstop");
    if (!working_) {
        MsgMessageBox(this, QStringLiteral("MediaPlay 获取按钮失败"), QStringLiteral("错误"))
            .ShowModal();
        return;
    }
    Refresh();
    // The panes and the camera are made from the timer handler, not here.
    SetTimer(kTimerOpen, 10);
}

void MediaPlay::Open() {
    const QString name = FindControl<ui::CComboUI>("vdexcombomic").GetText();
    // With no camera name, or before the preview pane exists, the no-camera box is shown by the
    // kTimerNoCamera handler instead.
    if (name.isEmpty() || !frame_) {
        SetTimer(kTimerNoCamera, 10);
        return;
    }
    openCamera_ = name.toStdString();
    QWidget* host = frame_->FindControl("pwhost").Widget();
    // The engine is given the host area's size in device pixels: a 640x360 widget at ratio 1.5
    // asks for 960x540. Its result comes back to this window as kMsgOpened.
    const double s = devicePixelRatioF();
    host_.CameraFacade().OpenRecodeWindow(frame_->HostWindow(), openCamera_,
                                          qRound(host->width() * s), qRound(host->height() * s),
                                          {GetHWND(), kMsgOpened});
}

void MediaPlay::CloseCamera() {
    // Cleared at once, so the play button cannot start a recording on a closing camera; the engine
    // confirms with kMsgClosed.
    cameraOpen_ = false;
    host_.CameraFacade().CLoseRecodeWindow({GetHWND(), kMsgClosed});
}

void MediaPlay::Refresh() {
    // shownState_ lets the tick handler notice a state change made elsewhere and run Refresh
    // again.
    shownState_ = host_.RecordState();
    auto play = FindControl("playbtnplay");
    if (shownState_ == RecordingControls::kRecording) {
        play.SetAttribute("foreimage", "file='menumsg/Time out.png' " + kPlaceOfImage);
        play.SetToolTip(QStringLiteral("暂停"));
    } else {
        play.SetAttribute("foreimage", "file='menumsg/go on.png' " + kPlaceOfImage);
        play.SetToolTip(shownState_ == RecordingControls::kPaused ? QStringLiteral("继续")
                                                                  : QStringLiteral("录制"));
    }
    // Only enabled here; ShowFinished is what disables the stop button.
    if (shownState_ != RecordingControls::kIdle) FindControl("playbtnstop").SetEnabled(true);
    FindControl("vdtickcount").SetText(RecordedTimeText(host_.RecordedMs()));
    // The tick runs only while recording or paused; HasTimer keeps a running tick from being set
    // again.
    if (shownState_ == RecordingControls::kIdle)
        KillTimer(kTimerTick);
    else if (!HasTimer(kTimerTick))
        SetTimer(kTimerTick, 1000);
}

// Swaps the preview pane for the finished pane, which gets the output file's name, or back. Each
// pane that still exists shows "vdplaywindowlayout" only in the finished state, and stop is
// disabled there.
void MediaPlay::ShowFinished(bool finished) {
    if (frame_) frame_->ShowWindow(!finished, false);
    if (finish_) {
        finish_->FindControl("pwflblfile").SetText(QString::fromStdString(host_.OutputFile()));
        finish_->ShowWindow(finished, false);
    }
    for (ui::WindowImplBase* pane : {static_cast<ui::WindowImplBase*>(frame_.data()),
                                     static_cast<ui::WindowImplBase*>(finish_.data())})
        if (pane)
            pane->FindControl("vdplaywindowlayout")
                .SetAttribute("visible", finished ? "true" : "false");
    FindControl("playbtnstop").SetEnabled(!finished);
}

void MediaPlay::Notify(ui::TNotifyUI& msg) {
    const QString name = msg.pSender.GetName();
    if (msg.sType == "itemselect" && name == QLatin1String("vdexcombomic")) {
        // Another camera: the recording of this one ends, and the new one shows once the old
        // one's preview is gone.
        if (host_.RecordState() != RecordingControls::kIdle) host_.StopActive(false);
        // The new camera appears because CloseCamera's kMsgClosed, with the preview pane visible
        // again, sets kTimerReopen, whose Open reads the newly selected name.
        ShowFinished(false);
        CloseCamera();
        return;
    }
    // Once closing, clicks are dropped so nothing records or reopens while the engine closes the
    // camera.
    if (msg.sType != "click" || closing_) return;
    if (name == QLatin1String("playbtnclose")) {
        OnCloseRequest();
    } else if (!working_) {
        return;
    } else if (name == QLatin1String("playbtnplay")) {
        // One button cycles: recording pauses, paused resumes, and idle starts a recording only
        // after the engine reported the camera open.
        if (host_.RecordState() == RecordingControls::kRecording)
            host_.PauseActive();
        else if (host_.RecordState() == RecordingControls::kPaused)
            host_.ResumeActive();
        else if (cameraOpen_)
            host_.StartCameraRecording();
        Refresh();
    } else if (name == QLatin1String("playbtnstop")) {
        if (host_.RecordState() == RecordingControls::kIdle) return;  // nothing recorded to show
        host_.StopActive(false);
        Refresh();
        // The finished pane shows before the camera closes, so the preview pane is hidden when
        // kMsgClosed arrives and no reopen timer is set.
        ShowFinished(true);
        CloseCamera();  // the pane it drew into is hidden now
    } else if (name == QLatin1String("playbtnbrowse")) {
        // The label is read back from the settings after the folder dialog, so it shows whatever
        // path is stored then.
        host_.ChooseSaveFolder();
        FindControl("playlblsavedir")
            .SetText(QString::fromStdString(SettingsStore().GetSavePath()));
    }
}

// Clicks from the finished pane, passed through the callback given to it when it was made.
void MediaPlay::FinishClick(const QString& name) {
    if (name == QLatin1String("pwfbtncheck")) {
        ProductLinks::Open(ProductLinks::Page::kHome);
    } else if (name == QLatin1String("pwfbtnback")) {
        // Back to the camera for another recording.
        ShowFinished(false);
        // The camera was closed at stop, so it is opened again directly.
        Open();
    }
}

ui::LRESULT MediaPlay::HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                           bool& handled) {
    handled = true;
    // wParam carries the engine's signed result; below zero means the open failed.
    const int result = static_cast<int>(static_cast<ui::LParam>(wParam));
    switch (message) {
        case kMsgRefresh:
            Refresh();
            return 0;
        case kMsgOpened:
            cameraOpen_ = result >= 0;
            if (!cameraOpen_ && !closing_) {
                char codes[48];
                // The result and lParam follow the failure text as numbers, e.g. " -3, 0".
                std::snprintf(codes, sizeof codes, " %d, %d", result, int(lParam));
                MsgMessageBox box(this, CDrRecordingSetting::FailureText(result) + codes,
                                  QString());
                box.ShowHelpButton();
                box.ShowModal();
            }
            return 0;
        case kMsgClosed:
            // During closing this answer ends the window; otherwise the camera reopens 100 ms
            // later only while the preview pane is visible, so it stays closed under the finished
            // pane.
            if (closing_)
                Close(ui::IDOK);
            else if (frame_ && frame_->isVisible())
                SetTimer(kTimerReopen, 100);
            return 0;
        case ui::WM_TIMER:
            switch (wParam) {
                case kTimerOpen:
                    KillTimer(kTimerOpen);
                    // Both panes are built once over "layoutss"; the finished pane starts hidden
                    // and reports its clicks to FinishClick.
                    if (!frame_) {
                        QWidget* area = FindControl("layoutss").Widget();
                        auto* frame = new MediaFrameWnd;
                        frame->Make(area);
                        frame_ = frame;
                        auto* finish = new MediaFrameFinishWnd;
                        finish->Make(area, [this](const QString& n) { FinishClick(n); });
                        finish->ShowWindow(false);
                        finish_ = finish;
                        frame->ShowWindow(true, false);
                    }
                    if (!cameraOpen_) Open();
                    break;
                case kTimerReopen:
                    KillTimer(kTimerReopen);
                    Open();
                    break;
                case kTimerNoCamera: {
                    KillTimer(kTimerNoCamera);
                    MsgMessageBox box(this, QStringLiteral("没有摄像头"), QString());
                    box.ShowHelpButton();
                    box.ShowModal();
                    break;
                }
                case kTimerTick:
                    FindControl("vdtickcount").SetText(RecordedTimeText(host_.RecordedMs()));
                    // The time label moves every second; a state that changed outside this
                    // window's buttons gets the full Refresh.
                    if (host_.RecordState() != shownState_) Refresh();
                    break;
            }
            return 0;
        default:
            handled = false;
            return 0;
    }
}

// Runs once. The window is not closed here but when kMsgClosed arrives with closing_ set; the open
// timers are killed so no Open follows the close.
void MediaPlay::OnCloseRequest() {
    if (closing_) return;
    closing_ = true;
    // The file is kept; the camera closes before the panes it draws into go.
    if (host_.RecordState() != RecordingControls::kIdle) host_.StopActive(false);
    KillTimer(kTimerOpen);
    KillTimer(kTimerReopen);
    CloseCamera();
}

void MediaPlay::keyPressEvent(QKeyEvent* event) {
    // Escape takes the same path as the close button.
    if (event->key() == Qt::Key_Escape) {
        OnCloseRequest();
        return;
    }
    WindowImplBase::keyPressEvent(event);
}
