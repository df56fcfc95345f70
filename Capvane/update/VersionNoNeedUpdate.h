#pragma once
// What a manual update check that found nothing newer shows (skin "VersionNoNeedUpdate.xml",
// title "version"), modal: "最新的版本号:" and the running program's version in
// "vernotneedversionversion". UI thread only.

#include <QString>

#include "ui/WindowImplBase.h"

class VersionNoNeedUpdate : public ui::WindowImplBase {
    Q_OBJECT
  public:
    // `version`: the running program's version text ("V1.0.0.0").
    VersionNoNeedUpdate(QWidget* owner, const QString& version);

    QString GetWindowClassName() const override { return "VersionNoNeedUpdate"; }
    QString GetSkinFile() const override { return "VersionNoNeedUpdate.xml"; }

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;

  private:
    QString version_;
};
