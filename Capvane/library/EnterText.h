#pragma once
// The rename dialog: asks for a new file name (the recording list passes the name without its
// extension). Made for one showing:
//     EnterText dialog(owner, base);
//     if (dialog.ShowModal() == EnterText::kAccepted) use(dialog.Text());
// "entbtnok" (or Enter) accepts a name that is not empty, does not start with a dot (that would
// hide the file) and holds none of the characters / \ ? : * " < > |; for a refused name a
// message says why and the dialog stays. An empty name does nothing. "entbtncancel", Escape and
// the window manager's close give kCancelled with an empty text.
//
// With an `act`, an accepted name is put to use before the dialog closes (the list renames its
// file): when that fails, its message says why and the dialog stays with the typed name, as for
// a refused one.

#include <QString>
#include <functional>

#include "ui/WindowImplBase.h"

class EnterText : public ui::WindowImplBase {
    Q_OBJECT
  public:
    static constexpr int kAccepted = 999;
    static constexpr int kCancelled = ui::IDCANCEL;

    // Uses an accepted name: empty when done, else why it could not (shown to the user).
    using Act = std::function<QString(const QString& name)>;

    EnterText(QWidget* owner, const QString& initialText, Act act = {});

    QString GetWindowClassName() const override { return "EnterText"; }
    QString GetSkinFile() const override { return "EnterText.xml"; }

    // The accepted name; empty when cancelled.
    const QString& Text() const { return text_; }

    // The message for a name that cannot be accepted; empty when it can (or is empty).
    static QString Refusal(const QString& name);

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    void OnCloseRequest() override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Accept();
    void Cancel();

    QString text_;
    Act act_;
};
