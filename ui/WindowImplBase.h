#pragma once
// The base of every skinned window. A window names its class and its skin file; Create loads
// the skin from the skin folder, connects the controls' events to Notify and calls InitWindow.
//
// Life cycle: Create → InitWindow → ShowWindow / ShowModal … → Close(result). From Close on
// the handle accepts no more messages (posts to it fail, sends return 0, and messages already
// queued are dropped unhandled); the window is torn down on the next turn of the event loop (or
// before ShowModal returns): timers stop, the controls are deleted, then OnFinalMessage runs.
// The C++ object itself stays with its owner (a window made with new for one showing may delete
// itself in OnFinalMessage). A window closed by the window manager, Alt+F4, or (for pop-ups) a
// click outside it goes through OnCloseRequest, which by default closes with IDCANCEL: never a
// dialog's "OK" result.
//
// Messages: numbered messages posted or sent to GetHWND() from any thread, timers (WM_TIMER
// with the timer id) and hotkeys (WM_HOTKEY) arrive on the UI thread in HandleCustomMessage, in
// the order each sender posted them; an unhandled WM_CLOSE closes the window with its wParam as
// the result.
//
// Payloads (platform/WindowMessages.h): a posted message may carry an object, whose address is
// its wParam. The window never frees it: the object lives while HandleCustomMessage runs and is
// freed by the framework right after, whether the handler set `handled` or not; a message that
// never reaches the handler (window closing or gone) frees it too. A handler copies what it
// keeps. Each sender documents the type behind each of its message numbers. Tasks posted with
// platform::PostTask run on the window's thread in turn with its messages, never reaching
// HandleCustomMessage.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "ui/CControlUI.h"
#include "ui/TNotifyUI.h"
#include "ui/UiDefs.h"

class QEventLoop;

namespace ui {

class NotifyBinder;

class WindowImplBase : public QWidget {
    Q_OBJECT
  public:
    WindowImplBase();
    ~WindowImplBase() override;

    virtual QString GetWindowClassName() const = 0;
    virtual QString GetSkinFile() const = 0;
    // The folder skins and pictures come from; CPaintManagerUI's resource path by default.
    virtual QString GetSkinFolder() const;

    // `parent` is the owner: a top-level window (frame, dialog, pop-up) stays over it and a
    // modal one blocks it, but the owner never deletes it; a child window is part of it.
    // False when the window exists already or its skin cannot be loaded.
    bool Create(QWidget* parent, const QString& title, unsigned style = UI_WNDSTYLE_FRAME);
    bool IsCreated() const { return handle_ != 0; }
    WindowHandle GetHWND() const { return handle_; }

    void ShowWindow(bool show = true, bool takeFocus = true);
    // Centred over the parent window when it is shown, else on the screen's work area.
    void CenterWindow();
    // Shows the window modal to its parent (to the whole program without one) and returns the
    // value given to Close once it is torn down. IDCANCEL when it was never created.
    int ShowModal();
    void Close(int result = IDOK);

    CControlUI FindControl(const QString& name) const;
    template <class T>
    T FindControl(const QString& name) const {
        return T(FindControl(name));
    }
    // A control named `name` inside `parent` (e.g. inside one list item).
    CControlUI FindSubControl(const CControlUI& parent, const QString& name) const;
    template <class T>
    T FindSubControl(const CControlUI& parent, const QString& name) const {
        return T(FindSubControl(parent, name));
    }

    // (Re)starts timer `id`; its ticks arrive as WM_TIMER with wParam id until KillTimer.
    bool SetTimer(unsigned id, int milliseconds);
    void KillTimer(unsigned id);
    bool HasTimer(unsigned id) const { return timers_.count(id) != 0; }

    // Runs a message through HandleCustomMessage (and the default WM_CLOSE handling) now.
    LRESULT DispatchMessage(unsigned message, WParam wParam, LParam lParam);

    // Runs `work` on the UI thread right after the window's first paint (at once, queued, when
    // it has painted already): the place for what the first frame does not need, so a window
    // shows as soon as it can. Work for a window that closes before it paints never runs.
    void AfterFirstPaint(std::function<void()> work);

    // Builds the controls of the skin `skinFile` into this window: each top-level widget of that
    // skin takes the place of this window's control of the same name (an empty placeholder in a
    // stack or a layout), and their events reach Notify like the others'. For parts of a window
    // that need not exist before it first shows. False (and nothing replaced) when the skin
    // cannot be loaded or a placeholder is missing.
    bool LoadSkinPart(const QString& skinFile);

    // Reports an event of `control` to the window that holds it, if any.
    static void NotifyFromControl(QWidget* control, const QString& type, WParam wParam = 0,
                                  LParam lParam = 0);
    // Connects the events of controls added after Create (list items) to their window.
    static void AdoptControls(QWidget* tree);

  protected:
    virtual void InitWindow() {}
    virtual void Notify(TNotifyUI& msg) { (void)msg; }
    virtual LRESULT HandleCustomMessage(unsigned message, WParam wParam, LParam lParam,
                                        bool& handled);
    virtual void OnCloseRequest() { Close(IDCANCEL); }
    virtual void OnFinalMessage() {}

    QWidget* SkinRoot() const { return root_.data(); }
    // The height of a frameless skin's caption strip (its "caption" property); 0 without one.
    int CaptionHeight() const { return captionHeight_; }

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void SendNotify(const QString& type, QWidget* sender, WParam wParam, LParam lParam);
    void Destroy();
    void RunAfterFirstPaint();

    WindowHandle handle_ = 0;
    QPointer<QWidget> root_;
    QPointer<QWidget> owner_;
    NotifyBinder* binder_ = nullptr;
    QEventLoop* modalLoop_ = nullptr;
    int result_ = IDCANCEL;
    bool closing_ = false;  // Close was called; the teardown is pending
    int captionHeight_ = 0;
    QPoint dragOffset_;
    bool dragging_ = false;
    std::map<unsigned, int> timers_;  // our id -> Qt timer id
    bool painted_ = false;
    std::vector<std::function<void()>> afterFirstPaint_;
};

}  // namespace ui
