/*
 * Builds the modal up-to-date window. It is created and centred on construction, shows the running
 * version from InitWindow, and any click closes it with IDOK.
 */
#include "update/VersionNoNeedUpdate.h"

VersionNoNeedUpdate::VersionNoNeedUpdate(QWidget* owner, const QString& version)
    : version_(version) {
    if (Create(owner, QStringLiteral("version"), ui::UI_WNDSTYLE_DIALOG)) CenterWindow();
}

void VersionNoNeedUpdate::InitWindow() {
    FindControl("vernotneedversionversion").SetText(QStringLiteral("最新的版本号:") + version_);
}

void VersionNoNeedUpdate::Notify(ui::TNotifyUI& msg) {
    if (msg.sType == "click") Close(ui::IDOK);
}
