/*
 * Builds a skinned window from a skin file and carries it through its life. Create wraps the skin
 * root in a zero-margin layout, takes a handle from WindowRegistry and binds the controls' events
 * to Notify through a NotifyBinder. Posted messages reach event() and timers reach timerEvent, and
 * both go through DispatchMessage to HandleCustomMessage. Close marks the window closing and
 * removes its handle at once, but Destroy does the teardown later: queued on the event loop, or in
 * ShowModal once its nested loop has ended. A zero handle_ marks a window not created or already
 * torn down, and many methods return early on it.
 */
#include "ui/WindowImplBase.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>

#include "ui/CDialogBuilder.h"
#include "ui/CPaintManagerUI.h"
#include "ui/GlobalHotkeys.h"
#include "ui/NotifyBinder.h"
#include "ui/WindowMessageEvent.h"
#include "ui/WindowRegistry.h"

namespace ui {

WindowImplBase::WindowImplBase() : QWidget(nullptr) {}

WindowImplBase::~WindowImplBase() {
    // ~QWidget still hides the window and moves the focus, and the notifications that raises
    // must not reach a window whose own part is already gone.
    delete binder_;
    binder_ = nullptr;
    // Still set only when Destroy never ran, so the registry entry and hotkeys are released here
    // instead.
    if (handle_) {
        WindowRegistry::Instance().Remove(handle_);
        GlobalHotkeys::Instance().UnregisterAll(handle_);
    }
    // Ends a ShowModal loop still running for this object; ShowModal's QPointer then finds it gone
    // and returns IDCANCEL.
    if (modalLoop_) modalLoop_->exit();
}

QString WindowImplBase::GetSkinFolder() const { return CPaintManagerUI::GetResourcePath(); }

bool WindowImplBase::Create(QWidget* parent, const QString& title, unsigned style) {
    // A second Create fails, so a window only ever has one handle at a time.
    if (handle_) return false;
    // The skin is built before anything is changed, so a skin that fails to load leaves the window
    // untouched.
    QWidget* root = CDialogBuilder::Create(GetSkinFile(), GetSkinFolder());
    if (!root) return false;

    Qt::WindowFlags flags;
    // Only the low four bits pick the base flag: DIALOG|TOPMOST (0x11) masks to 0x1, giving
    // Qt::Dialog, and the 0x10 bit then adds stays-on-top; kinds 0x4 to 0xf fall to Qt::Window.
    switch (style & UI_WNDSTYLE_KINDMASK) {
        case UI_WNDSTYLE_DIALOG:
            flags = Qt::Dialog;
            break;
        case UI_WNDSTYLE_CHILD:
            flags = Qt::Widget;
            break;
        case UI_WNDSTYLE_POPUP:
            flags = Qt::Popup;
            break;
        default:
            flags = Qt::Window;
            break;
    }
    if (style & UI_WNDSTYLE_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    if (style & UI_WNDSTYLE_TOOL) flags |= Qt::Tool;
    if (style & UI_WNDSTYLE_NOACTIVATE) flags |= Qt::WindowDoesNotAcceptFocus;
    if (style & UI_WNDSTYLE_OVERRIDE)
        flags |= Qt::BypassWindowManagerHint | Qt::FramelessWindowHint;
    if (root->property("frameless").toBool() && (style & UI_WNDSTYLE_KINDMASK) != UI_WNDSTYLE_CHILD)
        flags |= Qt::FramelessWindowHint;
    // A top-level window is not a Qt child of its owner, only a transient of it (stacked over
    // it, modal to it): an owner that goes first must not delete a window another object owns.
    const bool child = (style & UI_WNDSTYLE_KINDMASK) == UI_WNDSTYLE_CHILD;
    // Kept for top-level windows too: CenterWindow and ShowModal's modality read it.
    owner_ = parent;
    setParent(child ? parent : nullptr, flags);
    if (!child && parent) {
        QWidget* ownerWindow = parent->window();
        ownerWindow->winId();  // both need their native windows for the link
        winId();
        if (windowHandle() && ownerWindow->windowHandle())
            windowHandle()->setTransientParent(ownerWindow->windowHandle());
    }
    setAttribute(Qt::WA_ShowWithoutActivating, (style & UI_WNDSTYLE_NOACTIVATE) != 0);
    setObjectName(GetWindowClassName());
    // An empty title falls back to the skin root's own window title.
    setWindowTitle(title.isEmpty() ? root->windowTitle() : title);
    captionHeight_ = root->property("caption").toInt();

    root->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(root);
    // The maximum is copied only when the skin sets one, so the unlimited default stays.
    setMinimumSize(root->minimumSize());
    if (root->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
        setMaximumSize(root->maximumSize());
    resize(root->size());
    root_ = root;

    // The handle exists before binding and InitWindow, since SendNotify drops events without one
    // and InitWindow may set timers or post to it.
    handle_ = WindowRegistry::Instance().Add(this);
    binder_ = new NotifyBinder([this](const QString& type, QWidget* sender, WParam w,
                                      LParam l) { SendNotify(type, sender, w, l); },
                               this);
    binder_->Bind(root);
    InitWindow();
    return true;
}

void WindowImplBase::ShowWindow(bool show, bool takeFocus) {
    if (!handle_) return;
    if (!show) {
        hide();
        return;
    }
    // Set before showing, so the window appears without taking the focus.
    if (!takeFocus) setAttribute(Qt::WA_ShowWithoutActivating, true);
    // show() alone would leave a minimized window minimized.
    if (isMinimized())
        showNormal();
    else
        QWidget::show();
    if (takeFocus) {
        raise();
        activateWindow();
    }
}

void WindowImplBase::CenterWindow() {
    QWidget* over = owner_ ? owner_->window() : nullptr;
    QRect area;
    // The owner's window is used only while it is visible and is not this window; otherwise the
    // screen's work area.
    if (over && over->isVisible() && over != this) {
        area = over->frameGeometry();
    } else {
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        area = screen->availableGeometry();
    }
    QRect frame = frameGeometry();
    QPoint topLeft = area.center() - QPoint(frame.width() / 2, frame.height() / 2);
    // The result is clamped into the work area: with a work area from x 0 to 1919 and a 400-wide
    // frame, x -100 becomes 0 and x 1700 becomes 1519; qMax keeps a frame wider than the area at
    // its left edge.
    if (QScreen* screen = QGuiApplication::screenAt(area.center())) {
        QRect work = screen->availableGeometry();
        topLeft.setX(
            qBound(work.left(), topLeft.x(), qMax(work.left(), work.right() - frame.width())));
        topLeft.setY(
            qBound(work.top(), topLeft.y(), qMax(work.top(), work.bottom() - frame.height())));
    }
    move(topLeft);
}

int WindowImplBase::ShowModal() {
    if (!handle_) return IDCANCEL;
    QPointer<WindowImplBase> self(this);
    if (!closing_) {  // a window closed already (say in InitWindow) is not shown at all
        // IDCANCEL unless Close gives another value before the loop ends.
        result_ = IDCANCEL;
        // With an owner only that owner's window is blocked; without one, every window of the
        // program.
        setWindowModality(owner_ ? Qt::WindowModal : Qt::ApplicationModal);
        QEventLoop loop;
        // Lets Close and the destructor end this loop, and keeps Destroy from running while it is
        // set.
        modalLoop_ = &loop;
        ShowWindow(true, true);
        loop.exec(QEventLoop::DialogExec);
        // The object may have been deleted while the loop ran; then no member may be touched.
        if (!self) return IDCANCEL;
        modalLoop_ = nullptr;
    }
    const int result = result_;
    Destroy();  // may delete this (OnFinalMessage)
    return result;
}

void WindowImplBase::Close(int result) {
    if (!handle_) return;
    result_ = result;
    closing_ = true;
    // Nothing posted from now on could be handled: refused at once, so its sender's payload is
    // freed there instead of waiting in the queue.
    WindowRegistry::Instance().Remove(handle_);
    hide();
    if (modalLoop_) {
        modalLoop_->exit();
        return;  // ShowModal tears the window down before it returns
    }
    // Queued, so the controls are not deleted under a Notify or message handler that called Close;
    // a second Close queues another Destroy, which finds handle_ zero and returns.
    QMetaObject::invokeMethod(this, &WindowImplBase::Destroy, Qt::QueuedConnection);
}

void WindowImplBase::Destroy() {
    // Inside ShowModal this returns at once; ShowModal calls it again after clearing modalLoop_.
    if (!handle_ || modalLoop_) return;
    // Timers stop first, so no WM_TIMER arrives for a torn-down window.
    for (const auto& [id, qtId] : timers_) killTimer(qtId);
    timers_.clear();
    WindowRegistry::Instance().Remove(handle_);
    GlobalHotkeys::Instance().UnregisterAll(handle_);
    // Cleared before the controls go, so anything their deletion raises is dropped by SendNotify.
    handle_ = 0;
    closing_ = false;
    delete binder_;
    binder_ = nullptr;
    delete root_.data();
    // Removing the layout lets a later Create install a new one on this same object.
    delete layout();
    OnFinalMessage();  // last: it may delete this
}

CControlUI WindowImplBase::FindControl(const QString& name) const {
    QWidget* root = root_.data();
    if (!root || name.isEmpty()) return {};
    // findChild searches only descendants, so the root itself is matched by name here.
    if (root->objectName() == name) return CControlUI(root);
    return CControlUI(root->findChild<QWidget*>(name));
}

CControlUI WindowImplBase::FindSubControl(const CControlUI& parent, const QString& name) const {
    QWidget* p = parent.Widget();
    if (!p || name.isEmpty()) return {};
    return CControlUI(p->findChild<QWidget*>(name));
}

bool WindowImplBase::SetTimer(unsigned id, int milliseconds) {
    if (!handle_) return false;
    // Restarting an id first stops its old Qt timer, so each id maps to one running timer.
    KillTimer(id);
    // A negative interval becomes 0; startTimer returns 0 when it fails, and nothing is recorded
    // then.
    int qtId = startTimer(qMax(0, milliseconds));
    if (qtId == 0) return false;
    timers_[id] = qtId;
    return true;
}

void WindowImplBase::KillTimer(unsigned id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    killTimer(it->second);
    timers_.erase(it);
}

LRESULT WindowImplBase::DispatchMessage(unsigned message, WParam wParam, LParam lParam) {
    bool handled = false;
    LRESULT result = HandleCustomMessage(message, wParam, lParam, handled);
    // The default applies only when the handler left it unclaimed: WM_CLOSE with wParam 1 closes
    // with IDOK.
    if (!handled && message == WM_CLOSE) Close(static_cast<int>(wParam));
    return result;
}

LRESULT WindowImplBase::HandleCustomMessage(unsigned, WParam, LParam, bool& handled) {
    handled = false;
    return 0;
}

void WindowImplBase::NotifyFromControl(QWidget* control, const QString& type, WParam wParam,
                                       LParam lParam) {
    // Walks up to the nearest enclosing WindowImplBase, so a control inside a child window reports
    // to that child window, and stops there even when it is not created.
    for (QWidget* p = control; p; p = p->parentWidget())
        if (auto* window = qobject_cast<WindowImplBase*>(p)) {
            if (window->handle_) window->SendNotify(type, control, wParam, lParam);
            return;
        }
}

void WindowImplBase::AdoptControls(QWidget* tree) {
    for (QWidget* p = tree; p; p = p->parentWidget())
        if (auto* window = qobject_cast<WindowImplBase*>(p)) {
            if (window->binder_) window->binder_->Bind(tree);
            return;
        }
}

void WindowImplBase::SendNotify(const QString& type, QWidget* sender, WParam wParam,
                                LParam lParam) {
    if (!handle_) return;
    TNotifyUI msg{type, CControlUI(sender), wParam, lParam};
    Notify(msg);
}

void WindowImplBase::AfterFirstPaint(std::function<void()> work) {
    afterFirstPaint_.push_back(std::move(work));
    // Only the first item added after the first paint queues a run; later ones join that pending
    // batch. Before the first paint, event() queues the run.
    if (painted_ && afterFirstPaint_.size() == 1)
        QMetaObject::invokeMethod(this, &WindowImplBase::RunAfterFirstPaint, Qt::QueuedConnection);
}

void WindowImplBase::RunAfterFirstPaint() {
    QPointer<WindowImplBase> self(this);
    // Taking the whole batch leaves the list empty, so work added while it runs queues a batch of
    // its own.
    auto work = std::exchange(afterFirstPaint_, {});
    for (auto& w : work) {
        // Once an earlier item deletes or tears down the window, the remaining items are dropped.
        if (!self || !handle_) return;
        w();
    }
}

bool WindowImplBase::LoadSkinPart(const QString& skinFile) {
    if (!handle_) return false;
    // Owns the part's root: pieces are moved out of it, and whatever remains is deleted when it
    // goes out of scope.
    std::unique_ptr<QWidget> part(CDialogBuilder::Create(skinFile, GetSkinFolder()));
    if (!part) return false;
    // Every direct child is checked before any is moved, so a missing placeholder leaves the
    // window unchanged.
    const QList<QWidget*> pieces = part->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* piece : pieces)
        if (!FindControl(piece->objectName())) {
            qWarning("skin %s: no place for %s", qPrintable(skinFile),
                     qPrintable(piece->objectName()));
            return false;
        }
    for (QWidget* piece : pieces) {
        QWidget* placeholder = FindControl(piece->objectName()).Widget();
        QWidget* parent = placeholder->parentWidget();
        // A stack keeps the page index (a placeholder at page 2 gives a piece at page 2); a layout
        // swaps the item and the old one is deleted; otherwise the piece takes the placeholder's
        // geometry.
        if (auto* stack = qobject_cast<QStackedWidget*>(parent)) {
            const int index = stack->indexOf(placeholder);
            stack->removeWidget(placeholder);
            stack->insertWidget(index, piece);
        } else if (parent && parent->layout()) {
            piece->setParent(parent);
            delete parent->layout()->replaceWidget(placeholder, piece);
        } else {
            piece->setParent(parent);
            piece->setGeometry(placeholder->geometry());
        }
        delete placeholder;
        // Bound like Create's controls, so the piece's events reach Notify.
        if (binder_) binder_->Bind(piece);
    }
    return true;
}

bool WindowImplBase::event(QEvent* event) {
    // Queued, so the work runs after this paint has finished.
    if (event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        if (!afterFirstPaint_.empty())
            QMetaObject::invokeMethod(this, &WindowImplBase::RunAfterFirstPaint,
                                      Qt::QueuedConnection);
    }
    if (event->type() == WindowRegistry::EventType()) {
        // The event, and with it any payload, is deleted by Qt once this returns.
        auto* message = static_cast<WindowMessageEvent*>(event);
        message->Received();
        // A closing or torn-down window still consumes the message, but runs nothing and replies
        // 0.
        const bool open = handle_ && !closing_;
        // For a task, wParam is read as the address of a std::function<void()>; it runs only while
        // the window is open and never reaches HandleCustomMessage.
        if (message->message == platform::kTaskMessage && message->payload) {
            if (open) (*reinterpret_cast<std::function<void()>*>(message->wParam))();
            return true;
        }
        LRESULT result =
            open ? DispatchMessage(message->message, message->wParam, message->lParam) : 0;
        // A sender waiting for the result gets it here, 0 when the window was not open.
        if (message->reply) message->reply->Set(result);
        return true;
    }
    return QWidget::event(event);
}

void WindowImplBase::closeEvent(QCloseEvent* event) {
    // Before Create or after teardown an outside close is accepted as Qt would.
    if (!handle_) {
        event->accept();
        return;
    }
    // Our own Close hides; this comes from outside (window manager, Alt+F4, a pop-up's outside
    // click), and the window decides.
    event->ignore();
    OnCloseRequest();
}

void WindowImplBase::timerEvent(QTimerEvent* event) {
    // Only timers started by SetTimer are in the map; any other timer goes to QWidget.
    for (const auto& [id, qtId] : timers_)
        if (qtId == event->timerId()) {
            DispatchMessage(WM_TIMER, id, 0);
            return;
        }
    QWidget::timerEvent(event);
}

// A frameless skin names the height of its caption strip; dragging there moves the window.
void WindowImplBase::mousePressEvent(QMouseEvent* event) {
    // With a caption of 30, a left press at y 12 starts a drag and one at y 40 goes to the widget.
    if (captionHeight_ > 0 && event->button() == Qt::LeftButton &&
        event->position().y() < captionHeight_ && isWindow()) {
        // A move handed to the window system ends here; otherwise the window follows the mouse
        // itself, keeping the cursor's offset from the frame's top-left.
        if (windowHandle() && windowHandle()->startSystemMove()) return;
        dragging_ = true;
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WindowImplBase::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void WindowImplBase::mouseReleaseEvent(QMouseEvent* event) {
    // Any release ends a manual drag, whichever button it was.
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace ui
