/*
 * Treats a QStackedWidget or a QTabWidget as one tab layout. Each call tests the held widget for
 * either type and forwards the page index or count to it.
 */
#include "ui/CTabLayoutUI.h"

#include <QStackedWidget>
#include <QTabWidget>

namespace ui {

CTabLayoutUI::CTabLayoutUI(const CControlUI& control) {
    QWidget* w = control.Widget();
    if (qobject_cast<QStackedWidget*>(w) || qobject_cast<QTabWidget*>(w)) widget_ = w;
}

int CTabLayoutUI::GetCurSel() const {
    if (auto* s = qobject_cast<QStackedWidget*>(widget_.data())) return s->currentIndex();
    if (auto* t = qobject_cast<QTabWidget*>(widget_.data())) return t->currentIndex();
    return -1;
}

bool CTabLayoutUI::SelectItem(int index) {
    // The index is checked against GetCount, which is 0 for a null handle, so every index fails
    // for a null handle.
    if (index < 0 || index >= GetCount()) return false;
    if (auto* s = qobject_cast<QStackedWidget*>(widget_.data())) s->setCurrentIndex(index);
    if (auto* t = qobject_cast<QTabWidget*>(widget_.data())) t->setCurrentIndex(index);
    return true;
}

int CTabLayoutUI::GetCount() const {
    if (auto* s = qobject_cast<QStackedWidget*>(widget_.data())) return s->count();
    if (auto* t = qobject_cast<QTabWidget*>(widget_.data())) return t->count();
    return 0;
}

CControlUI CTabLayoutUI::GetItemAt(int index) const {
    // The index is not checked here; Qt's widget(index) gives null for an index out of range, so
    // the result is then a null control.
    if (auto* s = qobject_cast<QStackedWidget*>(widget_.data()))
        return CControlUI(s->widget(index));
    if (auto* t = qobject_cast<QTabWidget*>(widget_.data())) return CControlUI(t->widget(index));
    return {};
}

}  // namespace ui
