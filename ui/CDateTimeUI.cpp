/*
 * Date-time picker handle that accepts only a QDateTimeEdit or subclass. SetTime blocks the
 * editor's signals, so a set time never reports as a user edit.
 */
#include "ui/CDateTimeUI.h"

#include <QDateTimeEdit>
#include <QSignalBlocker>

namespace ui {

CDateTimeUI::CDateTimeUI(const CControlUI& control) {
    if (auto* edit = qobject_cast<QDateTimeEdit*>(control.Widget())) widget_ = edit;
}

QDateTime CDateTimeUI::GetTime() const {
    auto* edit = qobject_cast<QDateTimeEdit*>(widget_.data());
    return edit ? edit->dateTime() : QDateTime();
}

void CDateTimeUI::SetTime(const QDateTime& time) {
    if (auto* edit = qobject_cast<QDateTimeEdit*>(widget_.data())) {
        QSignalBlocker block(edit);
        edit->setDateTime(time);
    }
}

}  // namespace ui
