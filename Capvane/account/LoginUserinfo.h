#pragma once
// The signed-in user's pop-up (skin "loginUserinfo.xml"): avatar, nickname and "luibtnexit",
// which signs out. It opens under the main window's sign-in button, its horizontal centre at the
// button's left edge and its top 10 pixels below the button (screen coordinates), without taking
// the focus, and closes on a click outside it. Made with Open for one showing; it deletes itself
// when it closes. UI thread only.

#include <QPointer>
#include <QString>
#include <functional>

#include "ui/Attributes.h"
#include "ui/WindowImplBase.h"

class LoginUserinfo : public ui::WindowImplBase {
    Q_OBJECT
  public:
    // `signOut` runs when the user chooses to sign out, before the pop-up closes.
    static LoginUserinfo* Open(QWidget* owner, const ui::CControlUI& button,
                               const QString& nickname, const ui::ImageSpec& avatarImage,
                               std::function<void()> signOut);

    QString GetWindowClassName() const override { return "LoginUserinfo"; }
    QString GetSkinFile() const override { return "loginUserinfo.xml"; }

  protected:
    void Notify(ui::TNotifyUI& msg) override;
    void OnFinalMessage() override;

  private:
    LoginUserinfo() = default;
    std::function<void()> signOut_;
};
