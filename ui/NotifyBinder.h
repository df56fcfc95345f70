#pragma once
// Turns the Qt signals of a window's controls into its Notify events, in the order the windows
// rely on: a click on an option reports "click" before "selectchanged" (Qt signals the toggle
// first), a slider reports "valuechanged" once when the user lets go, an edit "textchanged" only
// for the user's typing. Options with the same "group" property become one exclusive group.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

#include "ui/UiDefs.h"

class QAbstractButton;
class QButtonGroup;
class QWidget;

namespace ui {

class NotifyBinder : public QObject {
    Q_OBJECT
  public:
    using Sink = std::function<void(const QString& type, QWidget* sender, WParam, LParam)>;

    NotifyBinder(Sink sink, QObject* parent);

    // Connects every control of `tree` (itself included) that is not connected yet.
    void Bind(QWidget* tree);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BindOne(QWidget* w);
    void Emit(const QString& type, QWidget* sender, WParam wParam = 0, LParam lParam = 0);
    void FlushSelections();

    Sink sink_;
    QList<QPointer<QAbstractButton>> pendingSelections_;
    QHash<QString, QButtonGroup*> groups_;
};

}  // namespace ui
