/*
 * Wraps a skin's text-edit widget so that one-line (QLineEdit) and multi-line (QPlainTextEdit,
 * QTextEdit) edits share one interface. Each call casts the held widget again and acts on
 * whichever type matches, so a null or deleted widget makes every call do nothing.
 */
#include "ui/CEditUI.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ui {

// Any other kind of widget leaves the handle null, so every later call does nothing or returns
// false.
CEditUI::CEditUI(const CControlUI& control) {
    QWidget* w = control.Widget();
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
        qobject_cast<QTextEdit*>(w))
        widget_ = w;
}

void CEditUI::SetReadOnly(bool readOnly) {
    QWidget* w = widget_.data();
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setReadOnly(readOnly);
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) e->setReadOnly(readOnly);
    if (auto* e = qobject_cast<QTextEdit*>(w)) e->setReadOnly(readOnly);
}

bool CEditUI::IsReadOnly() const {
    QWidget* w = widget_.data();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->isReadOnly();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->isReadOnly();
    if (auto* e = qobject_cast<QTextEdit*>(w)) return e->isReadOnly();
    // A null or deleted widget is reported as not read-only.
    return false;
}

void CEditUI::SetMaxChar(int chars) {
    if (auto* e = qobject_cast<QLineEdit*>(widget_.data())) e->setMaxLength(chars);
}

void CEditUI::SetPasswordMode(bool password) {
    if (auto* e = qobject_cast<QLineEdit*>(widget_.data()))
        e->setEchoMode(password ? QLineEdit::Password : QLineEdit::Normal);
}

}  // namespace ui
