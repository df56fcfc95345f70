/*
 * Handle methods over a QPointer, so each checks for a vanished widget and reads as empty. Text is
 * handled by widget type. Labels and buttons keep their markup source in "ui_markup", which
 * GetText returns first; SetPlainText clears it. Attribute calls forward to the free functions of
 * Attributes, and user data and tag live in dynamic properties.
 */
#include "ui/CControlUI.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextEdit>

#include "ui/Attributes.h"
#include "ui/Markup.h"

namespace ui {

QString CControlUI::GetName() const { return widget_ ? widget_->objectName() : QString(); }

QString CControlUI::GetText() const {
    QWidget* w = widget_.data();
    if (!w) return {};
    // A label set with markup returns that markup, not the HTML it was rendered into.
    if (w->property("ui_markup").isValid()) return w->property("ui_markup").toString();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) return edit->toPlainText();
    if (auto* edit = qobject_cast<QTextEdit*>(w)) return edit->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
    if (auto* box = qobject_cast<QGroupBox*>(w)) return box->title();
    return w->property("ui_text").toString();
}

void CControlUI::SetText(const QString& text) {
    QWidget* w = widget_.data();
    if (!w) return;
    // Setting a text is not an edit by the user: no "textchanged".
    QSignalBlocker block(w);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setProperty("ui_markup", text);
        label->setTextFormat(Qt::RichText);
        label->setText(MarkupToHtml(text));
        // With external opening off, a clicked link emits linkActivated instead of opening.
        if (text.contains("<a", Qt::CaseInsensitive)) {
            label->setOpenExternalLinks(false);
            label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        }
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        QString color;
        button->setProperty("ui_markup", text);
        button->setText(StripMarkup(text, &color));
        // "ui_markupColor" records that the colour came from markup, so only such a colour is
        // cleared by later text without one; a textcolor set directly stays.
        if (!color.isEmpty() || button->property("ui_markupColor").toBool()) {
            button->setProperty("ui_markupColor", !color.isEmpty());
            ui::SetAttribute(button, "textcolor", color.isEmpty() ? QString() : color);
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(text);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
        edit->setPlainText(text);
    } else if (auto* edit = qobject_cast<QTextEdit*>(w)) {
        edit->setPlainText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        if (combo->isEditable())
            combo->setEditText(text);
        else
            combo->setCurrentIndex(combo->findText(text));
    } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        box->setTitle(text);
    } else {
        // Other widgets keep the text in "ui_text", which GetText reads back.
        w->setProperty("ui_text", text);
        w->update();
    }
}

void CControlUI::SetPlainText(const QString& text) {
    QWidget* w = widget_.data();
    if (!w) return;
    QSignalBlocker block(w);
    // Cleared so GetText reads the widget's own plain text rather than stale markup.
    w->setProperty("ui_markup", QVariant());
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(text);
    } else {
        // Other widget types already take plain text in SetText.
        SetText(text);
    }
}

QString CControlUI::GetToolTip() const { return widget_ ? widget_->toolTip() : QString(); }
void CControlUI::SetToolTip(const QString& text) {
    if (widget_) widget_->setToolTip(text);
}

bool CControlUI::IsVisible() const { return widget_ && !widget_->isHidden(); }
void CControlUI::SetVisible(bool visible) {
    if (widget_) widget_->setVisible(visible);
}
bool CControlUI::IsEnabled() const { return widget_ && widget_->isEnabled(); }
void CControlUI::SetEnabled(bool enabled) {
    if (widget_) widget_->setEnabled(enabled);
}
void CControlUI::SetFocus() {
    if (widget_) widget_->setFocus();
}

void CControlUI::SetAttribute(const QString& name, const QString& value) {
    ui::SetAttribute(widget_.data(), name, value);
}
QString CControlUI::GetAttribute(const QString& name) const {
    return ui::GetAttribute(widget_.data(), name);
}

QString CControlUI::GetUserData() const {
    return widget_ ? widget_->property("ui_userdata").toString() : QString();
}
void CControlUI::SetUserData(const QString& data) {
    if (widget_) widget_->setProperty("ui_userdata", data);
}
quintptr CControlUI::GetTag() const {
    // Reads 0 when no tag was ever set.
    return widget_ ? widget_->property("ui_tag").value<quintptr>() : 0;
}
void CControlUI::SetTag(quintptr tag) {
    if (widget_) widget_->setProperty("ui_tag", QVariant::fromValue(tag));
}

QRect CControlUI::GetPos() const {
    if (!widget_) return {};
    QWidget* top = widget_->window();
    // The origin mapped into the top-level window; the size is unchanged.
    return QRect(widget_->mapTo(top, QPoint(0, 0)), widget_->size());
}

QRect CControlUI::GetScreenPos() const {
    if (!widget_) return {};
    return QRect(widget_->mapToGlobal(QPoint(0, 0)), widget_->size());
}

CControlUI CControlUI::GetParent() const {
    // A widget with no parent gives a null handle.
    return CControlUI(widget_ ? widget_->parentWidget() : nullptr);
}

}  // namespace ui
