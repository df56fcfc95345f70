#pragma once
// A pop-up menu built from a skin ("SysMenu.xml"): every clickable control is an item. Choosing
// one posts WM_MENUCLICK (1027) to the owner window with the item's skin name as its payload (a
// QString; read it with ItemName while handling the message) and closes the menu; a click
// outside closes it without a choice. A menu deletes itself once closed.

#include <QPoint>
#include <QString>

#include "ui/WindowImplBase.h"

namespace ui {

class CMenuWnd : public WindowImplBase {
    Q_OBJECT
  public:
    // Opens the menu with its top-left corner at `screenPos` (kept on the screen). The returned
    // menu lives until it closes; nullptr when the skin cannot be loaded.
    static CMenuWnd* CreateMenu(WindowHandle owner, const QPoint& screenPos,
                                const QString& skinFile = "SysMenu.xml");

    // The item name carried by a WM_MENUCLICK wParam (valid while the message is handled).
    static QString ItemName(WParam wParam);

    // Shows or hides an item; the menu shrinks or grows to its items.
    void SetItemVisible(const QString& name, bool visible);

    QString GetWindowClassName() const override { return "MenuWnd"; }
    QString GetSkinFile() const override { return skinFile_; }

  protected:
    void Notify(TNotifyUI& msg) override;
    void OnFinalMessage() override;

  private:
    CMenuWnd(WindowHandle owner, QString skinFile);

    WindowHandle owner_;
    QString skinFile_;
};

}  // namespace ui
