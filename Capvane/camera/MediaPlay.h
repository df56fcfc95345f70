#pragma once
// The camera recording window, opened modally from the camera page's record button (the main
// window is hidden meanwhile): the cameras in "vdexcombomic", the selected one's live picture
// over "layoutss" (MediaFrameWnd), the save folder, the recorded time ("vdtickcount"), record /
// pause / resume ("playbtnplay") and stop ("playbtnstop"), after which the saved pane
// (MediaFrameFinishWnd) shows.
//
// Another camera chosen stops a recording of the one before and shows the new one. Closing the
// window stops a running recording (its file is kept) and closes the camera before its pane
// goes: the window ends only once the engine says the preview's window is gone. No call waits
// for the engine. UI thread only.

#include <QPointer>

#include "camera/CameraHost.h"
#include "camera/MediaFrameWnd.h"
#include "ui/WindowImplBase.h"

class MediaPlay : public ui::WindowImplBase {
    Q_OBJECT
  public:
    static constexpr unsigned kTimerTick = 1;
    static constexpr unsigned kTimerNoCamera = 2;
    static constexpr unsigned kTimerOpen = 3;
    static constexpr unsigned kTimerReopen = 4;
    static constexpr unsigned kMsgRefresh = 5120;
    static constexpr unsigned kMsgOpened = ui::WM_USER + 0x130;
    static constexpr unsigned kMsgClosed = ui::WM_USER + 0x131;

    explicit MediaPlay(CameraHost& host) : host_(host) {}

    QString GetWindowClassName() const override { return "EnterText"; }
    QString GetSkinFile() const override { return "PlayUI.xml"; }

    MediaFrameWnd* Frame() const { return frame_.data(); }
    MediaFrameFinishWnd* FinishFrame() const { return finish_.data(); }
    // The camera shown now, or empty.
    const std::string& OpenCamera() const { return openCamera_; }
    bool IsCameraOpen() const { return cameraOpen_; }

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override;
    void OnCloseRequest() override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Open();
    void CloseCamera();
    void Refresh();
    void ShowFinished(bool finished);
    void FinishClick(const QString& name);

    CameraHost& host_;
    QPointer<MediaFrameWnd> frame_;
    QPointer<MediaFrameFinishWnd> finish_;
    std::string openCamera_;
    bool cameraOpen_ = false;
    bool working_ = false;
    bool closing_ = false;
    int shownState_ = -1;
};
