#pragma once
// The offer of a newer version (skin "VersionNeedUpdate.xml", title "软件升级"), modal over its
// owner: "vnubtnupdate" accepts it (kAccepted); anything else, the window manager included,
// declines. UI thread only.

#include <QString>

#include "ui/WindowImplBase.h"

class VersionNeedUpdate : public ui::WindowImplBase {
    Q_OBJECT
  public:
    static constexpr int kAccepted = 999;

    // `version`: the offered version's text ("V1.2.3.4"), shown in the prompt.
    VersionNeedUpdate(QWidget* owner, const QString& version);

    QString GetWindowClassName() const override { return "VersionNeedUpdate"; }
    QString GetSkinFile() const override { return "VersionNeedUpdate.xml"; }

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;

  private:
    QString version_;
};
