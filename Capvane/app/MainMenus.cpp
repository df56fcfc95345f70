/*
 * Opens the main window's three menus and carries out the item chosen in any of them through the
 * one kCommands table, which Run scans in order. The drop-down and centred menus share
 * DropDownOptions, so both are "MenuMsg.xml" in a window of class "MenuMsgWnd", and differ only in
 * where they open and whether they take the focus. OpenOptions shows the options dialog modally,
 * either over the main window or, from a menu, ownerless while the window is minimised, and in
 * both cases refreshes the schedule page once the dialog is gone.
 */
#include "app/MainMenus.h"

#include "app/AppServices.h"
#include "app/MainWnd.h"
#include "app/ProductLinks.h"
#include "desktop/FeedbackWnd.h"
#include "desktop/OptionsWnd.h"
#include "ui/CMenuWnd.h"

namespace MainMenus {
namespace {

using Page = ProductLinks::Page;

// Several names share an action ("menufeedback" and "MenuHelpEle" both open the feedback form;
// "menucheckupdate" and "MenuUpdateEle" both ask for the newest version). Names are compared
// exactly, so an item renamed in a menu's XML must be renamed here too, or Run returns false for
// it.
const struct {
    const char* item;
    void (*run)(MainWnd&);
} kCommands[] = {
    // The drop-down menu ("MenuMsg.xml").
    {"menuservice", [](MainWnd&) { ProductLinks::Open(Page::kService); }},
    {"menurechistory", [](MainWnd& w) { w.OpenRecordingList(); }},
    {"menusetting", [](MainWnd& w) { OpenOptions(w, true); }},
    {"menuofficewebsite", [](MainWnd&) { ProductLinks::Open(Page::kHome); }},
    {"menufeedback", [](MainWnd& w) { OpenFeedback(w); }},
    {"menucheckupdate", [](MainWnd& w) { w.CheckForUpdate(); }},
    // The caption's menu ("SysMenu.xml").
    {"MenuHelpEle", [](MainWnd& w) { OpenFeedback(w); }},
    {"MenuAboutEle", [](MainWnd&) { ProductLinks::Open(Page::kHome); }},
    {"MenuUpdateEle", [](MainWnd& w) { w.CheckForUpdate(); }},
    {"MenuLogoutEle", [](MainWnd& w) { w.SignOut(); }},
    // The tray menu ("MenuTray.xml").
    {"traypauserec", [](MainWnd& w) { w.PauseActive(); }},
    {"traycontinuerec", [](MainWnd& w) { w.ResumeActive(); }},
    {"traystoprec", [](MainWnd& w) { w.StopActive(true); }},
    {"trayshowmain", [](MainWnd& w) { w.ShowMainWindow(); }},
    // No exit question: the recording's file is finished as the window closes.
    {"trayexitapp", [](MainWnd& w) { w.Quit(); }},
};

// Only the class name is common; each caller sets the focus or the anchor itself.
ui::CMenuWnd::Options DropDownOptions() {
    ui::CMenuWnd::Options options;
    options.className = "MenuMsgWnd";
    return options;
}

}  // namespace

// Example: a button whose screen top-left is (500, 40) opens the menu at (500 - 196, 40 + 37) =
// (304, 77).
ui::CMenuWnd* OpenDropDown(MainWnd& window, const ui::CControlUI& button) {
    const QRect place = button.GetScreenPos();
    ui::CMenuWnd::Options options = DropDownOptions();
    options.takeFocus = false;
    return ui::CMenuWnd::CreateMenu(
        window.GetHWND(), place.topLeft() + QPoint(-kDropLeft, kDropDown), "MenuMsg.xml", options);
}

// The point handed over is the main window's frame centre, with the menu anchored by its centre.
ui::CMenuWnd* OpenCentred(MainWnd& window) {
    ui::CMenuWnd::Options options = DropDownOptions();
    options.anchor = ui::CMenuWnd::Anchor::kCenter;
    return ui::CMenuWnd::CreateMenu(window.GetHWND(), window.frameGeometry().center(),
                                    "MenuMsg.xml", options);
}

ui::CMenuWnd* OpenSystemMenu(MainWnd& window, const QPoint& at) {
    ui::CMenuWnd* menu = ui::CMenuWnd::CreateMenu(window.GetHWND(), at, "SysMenu.xml");
    // Only when the menu was made: CreateMenu may return null, and the caller gets that null back.
    if (menu) menu->SetItemVisible("MenuLogoutEle", !AppServices::Instance().UserId().empty());
    return menu;
}

// RefreshPage's destructor runs on every way out, including a dialog that could not be created.
void OpenOptions(MainWnd& window, bool fromMenu) {
    // The schedule page shows what the options' schedule tab changed.
    struct RefreshPage {
        MainWnd& window;
        ~RefreshPage() {
            if (ScheduleEditor* page = window.SchedulePage()) page->Refresh();
        }
    } refresh{window};
    if (!fromMenu) {
        OptionsWnd options(window.Hotkeys(), &window.Schedule(), &window.Scheduling());
        if (!options.Create(&window, QStringLiteral("设置"), ui::UI_WNDSTYLE_DIALOG)) return;
        options.CenterWindow();
        options.ShowModal();
        return;
    }
    // Read before showMinimized, which changes both flags; the three cases (shown, minimised,
    // hidden) are restored separately after the dialog.
    const bool wasShown = window.isVisible() && !window.isMinimized();
    const bool wasMinimized = window.isVisible() && window.isMinimized();
    window.showMinimized();
    {
        // No owner: a window manager hides a minimised window's transients.
        OptionsWnd options(window.Hotkeys(), &window.Schedule(), &window.Scheduling());
        if (options.Create(nullptr, QStringLiteral("设置"), ui::UI_WNDSTYLE_DIALOG)) {
            options.CenterWindow();
            options.ShowModal();
        }
    }
    // A window that was hidden (in the tray) is hidden again, since showMinimized made it visible;
    // one that was minimised stays so.
    if (wasShown)
        window.ShowMainWindow();
    else if (!wasMinimized)
        window.hide();
}

void OpenFeedback(MainWnd& window) {
    FeedbackWnd feedback(&window);
    feedback.ShowModal();
}

// The first entry with the same name wins; returns false without running anything when no entry
// matches.
bool Run(MainWnd& window, const QString& item) {
    for (const auto& command : kCommands)
        if (item == QLatin1String(command.item)) {
            command.run(window);
            return true;
        }
    return false;
}

}  // namespace MainMenus
