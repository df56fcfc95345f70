/*
 * Combo box handle; the constructor accepts only a QComboBox, so other widgets give a null handle.
 * Changes made through it run with the combo's signals blocked, so they never look like a user's
 * choice. SelectItem reports "itemselect" itself through WindowImplBase::NotifyFromControl when
 * triggerEvent is true.
 */
#include "ui/CComboUI.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "ui/WindowImplBase.h"

namespace ui {

CComboUI::CComboUI(const CControlUI& control) {
    if (auto* combo = qobject_cast<QComboBox*>(control.Widget())) widget_ = combo;
}

int CComboUI::GetCurSel() const {
    auto* combo = qobject_cast<QComboBox*>(widget_.data());
    return combo ? combo->currentIndex() : -1;
}

bool CComboUI::SelectItem(int index, bool triggerEvent) {
    auto* combo = qobject_cast<QComboBox*>(widget_.data());
    // A null handle or out-of-range index returns false without touching the combo.
    if (!combo || index < 0 || index >= combo->count()) return false;
    // Reselecting the current item returns true and sends no "itemselect".
    if (combo->currentIndex() == index) return true;
    {
        QSignalBlocker block(combo);
        combo->setCurrentIndex(index);
    }
    if (triggerEvent) WindowImplBase::NotifyFromControl(combo, "itemselect", index);
    return true;
}

int CComboUI::GetCount() const {
    auto* combo = qobject_cast<QComboBox*>(widget_.data());
    return combo ? combo->count() : 0;
}

QString CComboUI::GetItemText(int index) const {
    auto* combo = qobject_cast<QComboBox*>(widget_.data());
    // Qt returns an empty string for an out-of-range index.
    return combo ? combo->itemText(index) : QString();
}

int CComboUI::FindItem(const QString& text, Qt::CaseSensitivity cs) const {
    auto* combo = qobject_cast<QComboBox*>(widget_.data());
    if (!combo) return -1;
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).compare(text, cs) == 0) return i;
    return -1;
}

void CComboUI::AddItem(const QString& text) {
    if (auto* combo = qobject_cast<QComboBox*>(widget_.data())) {
        QSignalBlocker block(combo);
        combo->addItem(text);
    }
}

void CComboUI::RemoveAll() {
    if (auto* combo = qobject_cast<QComboBox*>(widget_.data())) {
        QSignalBlocker block(combo);
        combo->clear();
    }
}

}  // namespace ui
