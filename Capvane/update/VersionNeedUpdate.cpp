/*
 * Builds the modal offer window. The constructor creates and centres it, InitWindow puts the
 * version into the prompt, and any click closes it, accepting only on "vnubtnupdate".
 */
#include "update/VersionNeedUpdate.h"

VersionNeedUpdate::VersionNeedUpdate(QWidget* owner, const QString& version) : version_(version) {
    if (Create(owner, QStringLiteral("软件升级"), ui::UI_WNDSTYLE_DIALOG)) CenterWindow();
}

void VersionNeedUpdate::InitWindow() {
    FindControl("vnulblprompt")
        .SetText(QStringLiteral("发现新版本 %1，是否现在升级？").arg(version_));
}

void VersionNeedUpdate::Notify(ui::TNotifyUI& msg) {
    if (msg.sType != "click") return;
    Close(msg.pSender.GetName() == "vnubtnupdate" ? kAccepted : ui::IDCANCEL);
}
