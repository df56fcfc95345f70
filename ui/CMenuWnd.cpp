/*
 * Creates, places and closes pop-up menu windows, keeping one open at a time. A static guarded
 * pointer holds the open menu, and CreateMenu cancels it before showing a new one. A click on an
 * item posts the item's name to the owner window, after which the menu closes and deletes itself.
 */
#include "ui/CMenuWnd.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <memory>

namespace ui {
namespace {

QPointer<CMenuWnd>& Open() {
    // A QPointer turns null by itself once the closed menu is deleted, so a stale menu is never
    // closed twice.
    static QPointer<CMenuWnd> open;
    return open;
}

}  // namespace

CMenuWnd::CMenuWnd(WindowHandle owner, QString skinFile, QString className)
    : owner_(owner), skinFile_(std::move(skinFile)), className_(std::move(className)) {}

CMenuWnd* CMenuWnd::CreateMenu(WindowHandle owner, const QPoint& screenPos, const QString& skinFile,
                               const Options& options) {
    if (CMenuWnd* previous = Open()) previous->Close(IDCANCEL);
    auto* menu = new CMenuWnd(owner, skinFile, options.className);
    unsigned style = UI_WNDSTYLE_POPUP;
    if (options.topMost) style |= UI_WNDSTYLE_TOPMOST;
    if (!options.takeFocus) style |= UI_WNDSTYLE_NOACTIVATE;
    if (!menu->Create(nullptr, options.title, style)) {
        delete menu;
        return nullptr;
    }
    QPoint pos = screenPos;
    // Shifts the menu so that the anchor point lands on screenPos: for example, a 200x100 menu
    // asked for at (500, 400) with kBottomRight starts at (300, 300).
    if (options.anchor == Anchor::kBottomRight)
        pos -= QPoint(menu->width(), menu->height());
    else if (options.anchor == Anchor::kCenter)
        pos -= QPoint(menu->width() / 2, menu->height() / 2);
    // Uses the screen under the requested point, not under the shifted one, and falls back to the
    // primary screen.
    const QScreen* screen = QGuiApplication::screenAt(screenPos);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Clamps the menu inside the screen's available area. qMax keeps the upper bound at or
        // above the lower one, so a menu larger than the area sits at its left or top edge.
        pos.setX(qBound(area.left(), pos.x(), qMax(area.left(), area.right() + 1 - menu->width())));
        pos.setY(qBound(area.top(), pos.y(), qMax(area.top(), area.bottom() + 1 - menu->height())));
    }
    menu->move(pos);
    Open() = menu;
    menu->ShowWindow(true, options.takeFocus);
    return menu;
}

CMenuWnd* CMenuWnd::OpenMenu() { return Open().data(); }

QString CMenuWnd::ItemName(WParam wParam) {
    const auto* name = reinterpret_cast<const QString*>(wParam);
    return name ? *name : QString();
}

void CMenuWnd::SetItemVisible(const QString& name, bool visible) {
    FindControl(name).SetVisible(visible);
    if (SkinRoot()) SkinRoot()->adjustSize();
    adjustSize();
}

void CMenuWnd::SetItemEnabled(const QString& name, bool enabled) {
    FindControl(name).SetEnabled(enabled);
}

void CMenuWnd::Notify(TNotifyUI& msg) {
    if (msg.sType != "click") return;
    platform::PostMessage(
        owner_, WM_MENUCLICK,
        platform::MessagePayload(std::make_unique<QString>(msg.pSender.GetName())), 0);
    Close(IDOK);
}

void CMenuWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Close(IDCANCEL);
        return;
    }
    WindowImplBase::keyPressEvent(event);
}

void CMenuWnd::OnFinalMessage() { deleteLater(); }

}  // namespace ui
