#pragma once
// The main window's menus and the one table of their commands. Each menu is a ui::CMenuWnd: the
// item chosen reaches the main window as WM_MENUCLICK (1027) with its name, and Run carries it
// out, whichever menu it came from (the drop-down menu, the caption's menu, the tray menu).
// UI thread only.

#include <QPoint>
#include <QString>

class MainWnd;
namespace ui {
class CControlUI;
class CMenuWnd;
}  // namespace ui

namespace MainMenus {

// Where the drop-down menu opens from "dropbtn": its left edge this far left of the button's,
// its top this far below the button's top.
inline constexpr int kDropLeft = 196;
inline constexpr int kDropDown = 37;

// "MenuMsg.xml" (class "MenuMsgWnd", 210 x 240) under "dropbtn", shown without the focus.
ui::CMenuWnd* OpenDropDown(MainWnd& window, const ui::CControlUI& button);
// The same menu centred on the main window, focused ("lbltt1").
ui::CMenuWnd* OpenCentred(MainWnd& window);
// "SysMenu.xml" at `at` (a right click on the caption); "MenuLogoutEle" shows only while a user
// is signed in.
ui::CMenuWnd* OpenSystemMenu(MainWnd& window, const QPoint& at);

// The options dialog over the main window, modal (the setup buttons, "menusetting"). From a
// menu the main window is minimised while it shows (and the dialog is no transient of it, which
// a window manager would hide with it); the window's state comes back afterwards.
void OpenOptions(MainWnd& window, bool fromMenu);
// The feedback form, modal, centred over the main window.
void OpenFeedback(MainWnd& window);

// Carries out the command of a menu item; false for a name no menu has.
bool Run(MainWnd& window, const QString& item);

}  // namespace MainMenus
