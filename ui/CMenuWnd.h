#pragma once
// A pop-up menu built from a skin ("SysMenu.xml"): every clickable control is an item. Choosing
// one posts WM_MENUCLICK (1027) to the owner window with the item's skin name as its payload (a
// QString; read it with ItemName while handling the message) and closes the menu. A click
// anywhere outside it, Escape, or another menu opening closes it without a choice: one menu is
// open at a time, and it closes whether or not it ever had the focus (it holds the pointer and
// the keyboard while it is open). The click that closes it goes no further, so the control that
// opened a menu closes it again. A menu deletes itself once closed.

#include <QPoint>
#include <QString>

#include "ui/WindowImplBase.h"

namespace ui {

class CMenuWnd : public WindowImplBase {
    Q_OBJECT
  public:
    // Which point of the menu `screenPos` places.
    enum class Anchor { kTopLeft, kBottomRight, kCenter };

    struct Options {
        QString className = "MenuWnd";
        QString title;
        Anchor anchor = Anchor::kTopLeft;
        bool topMost = false;
        bool takeFocus = true;
    };

    // Opens the menu at `screenPos` (kept on the screen), closing any other menu. The returned
    // menu lives until it closes; nullptr when the skin cannot be loaded.
    static CMenuWnd* CreateMenu(WindowHandle owner, const QPoint& screenPos,
                                const QString& skinFile, const Options& options);
    static CMenuWnd* CreateMenu(WindowHandle owner, const QPoint& screenPos,
                                const QString& skinFile = "SysMenu.xml") {
        return CreateMenu(owner, screenPos, skinFile, Options());
    }

    // The menu that is open, if any.
    static CMenuWnd* OpenMenu();

    // The item name carried by a WM_MENUCLICK wParam (valid while the message is handled).
    static QString ItemName(WParam wParam);

    // Shows or hides an item; the menu shrinks or grows to its items.
    void SetItemVisible(const QString& name, bool visible);
    void SetItemEnabled(const QString& name, bool enabled);

    QString GetWindowClassName() const override { return className_; }
    QString GetSkinFile() const override { return skinFile_; }

  protected:
    void Notify(TNotifyUI& msg) override;
    void OnFinalMessage() override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    CMenuWnd(WindowHandle owner, QString skinFile, QString className);

    WindowHandle owner_;
    QString skinFile_;
    QString className_;
};

}  // namespace ui
