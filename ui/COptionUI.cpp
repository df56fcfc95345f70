/*
 * Wraps a checkable button and reads or sets its checked state and its skin "group" property.
 */
#include "ui/COptionUI.h"

#include <QAbstractButton>
#include <QSignalBlocker>

#include "ui/WindowImplBase.h"

namespace ui {

COptionUI::COptionUI(const CControlUI& control) {
    auto* button = qobject_cast<QAbstractButton*>(control.Widget());
    if (button && button->isCheckable()) widget_ = button;
}

bool COptionUI::IsSelected() const {
    auto* button = qobject_cast<QAbstractButton*>(widget_.data());
    return button && button->isChecked();
}

void COptionUI::Selected(bool selected, bool triggerEvent) {
    auto* button = qobject_cast<QAbstractButton*>(widget_.data());
    // When the state does not change, no event is sent, so calling Selected(true) on an option
    // that is already selected reports nothing.
    if (!button || button->isChecked() == selected) return;
    {
        // Signals are blocked during setChecked, so the window learns of this change only through
        // the explicit notification below, and only when triggerEvent asks for it.
        QSignalBlocker block(button);
        button->setChecked(selected);
    }
    if (triggerEvent) WindowImplBase::NotifyFromControl(button, "selectchanged");
}

QString COptionUI::GetGroup() const {
    return widget_ ? widget_->property("group").toString() : QString();
}

}  // namespace ui
