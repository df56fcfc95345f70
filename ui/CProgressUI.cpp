/*
 * Gives sliders and progress bars one interface for a value and its range. Each call casts the
 * held widget to QAbstractSlider or QProgressBar and forwards to whichever matches; getters return
 * 0 for a null or other handle.
 */
#include "ui/CProgressUI.h"

#include <QAbstractSlider>
#include <QProgressBar>
#include <QSignalBlocker>

namespace ui {

CProgressUI::CProgressUI(const CControlUI& control) {
    QWidget* w = control.Widget();
    if (qobject_cast<QAbstractSlider*>(w) || qobject_cast<QProgressBar*>(w)) widget_ = w;
}

int CProgressUI::GetValue() const {
    if (auto* s = qobject_cast<QAbstractSlider*>(widget_.data())) return s->value();
    if (auto* p = qobject_cast<QProgressBar*>(widget_.data())) return p->value();
    return 0;
}

void CProgressUI::SetValue(int value) {
    // Signals are blocked while the value is set, so a change made by the program does not emit
    // valueChanged and reach the window as if the user had moved the slider. QSignalBlocker also
    // accepts a null widget.
    QSignalBlocker block(widget_.data());
    if (auto* s = qobject_cast<QAbstractSlider*>(widget_.data())) s->setValue(value);
    if (auto* p = qobject_cast<QProgressBar*>(widget_.data())) p->setValue(value);
}

int CProgressUI::GetMinValue() const {
    if (auto* s = qobject_cast<QAbstractSlider*>(widget_.data())) return s->minimum();
    if (auto* p = qobject_cast<QProgressBar*>(widget_.data())) return p->minimum();
    return 0;
}

int CProgressUI::GetMaxValue() const {
    if (auto* s = qobject_cast<QAbstractSlider*>(widget_.data())) return s->maximum();
    if (auto* p = qobject_cast<QProgressBar*>(widget_.data())) return p->maximum();
    return 0;
}

void CProgressUI::SetMinValue(int value) {
    // Range changes are not blocked: Qt moves the value into the new range and can emit a value
    // change when it does.
    if (auto* s = qobject_cast<QAbstractSlider*>(widget_.data())) s->setMinimum(value);
    if (auto* p = qobject_cast<QProgressBar*>(widget_.data())) p->setMinimum(value);
}

void CProgressUI::SetMaxValue(int value) {
    if (auto* s = qobject_cast<QAbstractSlider*>(widget_.data())) s->setMaximum(value);
    if (auto* p = qobject_cast<QProgressBar*>(widget_.data())) p->setMaximum(value);
}

}  // namespace ui
