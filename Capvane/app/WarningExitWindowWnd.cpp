/*
 * Shows and stores the exit choice. The stored option preselects its radio button, and each click
 * writes the setting at once. Only the OK button closes with kResultOk; Escape and the close
 * button cancel.
 */
#include "app/WarningExitWindowWnd.h"

#include <QKeyEvent>

#include "settings/SettingsStore.h"
#include "ui/COptionUI.h"

void WarningExitWindowWnd::InitWindow() {
    const std::string option = SettingsStore().GetExitOption();
    // A stored value other than "0" or "1" leaves both options unselected.
    if (option == "0") FindControl<ui::COptionUI>("radio2").Selected(true, false);
    if (option == "1") FindControl<ui::COptionUI>("radio3").Selected(true, false);
}

void WarningExitWindowWnd::Notify(ui::TNotifyUI& msg) {
    if (msg.sType != "click") return;
    const QString name = msg.pSender.GetName();
    SettingsStore settings;
    if (name == QLatin1String("radio2")) {
        settings.SetExitOption("0");
    } else if (name == QLatin1String("radio3")) {
        settings.SetExitOption("1");
    } else if (name == QLatin1String("btnok")) {
        // Written again on OK, so a preselected option that was never clicked is still the one
        // saved.
        if (FindControl<ui::COptionUI>("radio2").IsSelected()) settings.SetExitOption("0");
        if (FindControl<ui::COptionUI>("radio3").IsSelected()) settings.SetExitOption("1");
        Close(kResultOk);
    } else if (name == QLatin1String("btnnoshow")) {
        settings.SetShowExit(false);
        msg.pSender.SetEnabled(false);
        msg.pSender.SetAttribute("bkcolor", "#62626c");
    } else if (name == QLatin1String("exitbtnclose")) {
        Close(ui::IDCANCEL);
    }
}

void WarningExitWindowWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Close(ui::IDCANCEL);
        return;
    }
    WindowImplBase::keyPressEvent(event);
}
