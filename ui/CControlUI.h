#pragma once
// A handle to one control of a skin, found by its skin name. It does not own the control: the
// window does. A handle to a control that is gone, or an empty handle, is null and every
// operation on it does nothing and reads as empty, so a skin without an optional control
// never crashes a window. UI thread only.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

namespace ui {

class CControlUI {
  public:
    CControlUI() = default;
    explicit CControlUI(QWidget* widget) : widget_(widget) {}

    explicit operator bool() const { return !widget_.isNull(); }
    bool IsNull() const { return widget_.isNull(); }
    QWidget* Widget() const { return widget_.data(); }
    bool operator==(const CControlUI& other) const { return widget_ == other.widget_; }

    QString GetName() const;

    // Labels take the markup of Markup.h; buttons show its bare text; edits, combos and other
    // controls take plain text.
    QString GetText() const;
    void SetText(const QString& text);
    // Shows `text` exactly as it is, markup characters included (file names, user input).
    void SetPlainText(const QString& text);

    QString GetToolTip() const;
    void SetToolTip(const QString& text);

    // The control's own visibility: true for a shown control of a hidden window.
    bool IsVisible() const;
    void SetVisible(bool visible = true);
    bool IsEnabled() const;
    void SetEnabled(bool enabled = true);
    void SetFocus();

    void SetAttribute(const QString& name, const QString& value);
    QString GetAttribute(const QString& name) const;

    QString GetUserData() const;
    void SetUserData(const QString& data);
    quintptr GetTag() const;
    void SetTag(quintptr tag);

    // Position in the coordinates of its top-level window, and on the screen.
    QRect GetPos() const;
    QRect GetScreenPos() const;

    // The nearest enclosing control (the item of a list for a control inside it).
    CControlUI GetParent() const;

  protected:
    QPointer<QWidget> widget_;
};

}  // namespace ui
