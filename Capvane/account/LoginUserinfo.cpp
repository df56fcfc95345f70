/*
 * Builds, fills, places and shows the signed-in user's pop-up, then reacts to its sign-out button.
 * Open fills the nickname and avatar after the layout has run; Notify calls the stored sign-out
 * callback and closes; OnFinalMessage schedules the deletion.
 */
#include "account/LoginUserinfo.h"

#include <QFontMetrics>
#include <QLayout>

LoginUserinfo* LoginUserinfo::Open(QWidget* owner, const ui::CControlUI& button,
                                   const QString& nickname, const ui::ImageSpec& avatarImage,
                                   std::function<void()> signOut) {
    auto* popup = new LoginUserinfo;
    popup->signOut_ = std::move(signOut);
    const QString title = owner ? owner->window()->windowTitle() : QString();
    // If creation fails, the half-made pop-up is deleted and the caller gets nullptr.
    if (!popup->Create(owner, title, ui::UI_WNDSTYLE_POPUP | ui::UI_WNDSTYLE_NOACTIVATE)) {
        delete popup;
        return nullptr;
    }
    // A long name ends in "…" inside the pop-up, whole in the tooltip.
    if (popup->layout()) popup->layout()->activate();
    ui::CControlUI user = popup->FindControl("luilbluser");
    if (QWidget* label = user.Widget()) {
        label->ensurePolished();
        // The layout was activated first, so the label's width is its laid-out one when the name
        // is elided.
        const QString shown =
            QFontMetrics(label->font()).elidedText(nickname, Qt::ElideRight, label->width());
        user.SetPlainText(shown);
        // The tooltip stays empty when the whole name fits.
        label->setToolTip(shown == nickname ? QString() : nickname);
    }
    ui::SetImage(popup->FindControl("luictlpng").Widget(), "foreimage", avatarImage);
    const QRect place = button.GetScreenPos();
    // Example: a button at left 300 and bottom 40 with a pop-up 200 wide puts the pop-up at (200,
    // 51).
    popup->move(place.left() - popup->width() / 2, place.bottom() + 1 + 10);
    popup->ShowWindow(true, false);
    return popup;
}

void LoginUserinfo::Notify(ui::TNotifyUI& msg) {
    if (msg.sType != "click" || msg.pSender.GetName() != "luibtnexit") return;
    if (signOut_) signOut_();
    Close(ui::IDOK);
}

void LoginUserinfo::OnFinalMessage() { deleteLater(); }
