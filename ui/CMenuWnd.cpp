#include "ui/CMenuWnd.h"

#include <QGuiApplication>
#include <QScreen>
#include <memory>

namespace ui {

CMenuWnd::CMenuWnd(WindowHandle owner, QString skinFile)
    : owner_(owner), skinFile_(std::move(skinFile)) {}

CMenuWnd* CMenuWnd::CreateMenu(WindowHandle owner, const QPoint& screenPos,
                               const QString& skinFile) {
    auto* menu = new CMenuWnd(owner, skinFile);
    if (!menu->Create(nullptr, QString(), UI_WNDSTYLE_POPUP)) {
        delete menu;
        return nullptr;
    }
    QPoint pos = screenPos;
    if (QScreen* screen = QGuiApplication::screenAt(screenPos)) {
        QRect area = screen->availableGeometry();
        pos.setX(qMin(pos.x(), area.right() - menu->width()));
        pos.setY(qMin(pos.y(), area.bottom() - menu->height()));
    }
    menu->move(pos);
    menu->ShowWindow(true, true);
    return menu;
}

QString CMenuWnd::ItemName(WParam wParam) {
    const auto* name = reinterpret_cast<const QString*>(wParam);
    return name ? *name : QString();
}

void CMenuWnd::SetItemVisible(const QString& name, bool visible) {
    FindControl(name).SetVisible(visible);
    if (SkinRoot()) SkinRoot()->adjustSize();
    adjustSize();
}

void CMenuWnd::Notify(TNotifyUI& msg) {
    if (msg.sType != "click") return;
    platform::PostMessage(
        owner_, WM_MENUCLICK,
        platform::MessagePayload(std::make_unique<QString>(msg.pSender.GetName())), 0);
    Close(IDOK);
}

void CMenuWnd::OnFinalMessage() { deleteLater(); }

}  // namespace ui
