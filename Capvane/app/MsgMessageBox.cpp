/*
 * Builds the notice box from its skin and fills in its text and title. An event filter on the text
 * label calls FitPaths whenever the label is resized. FitPaths always starts from the stored full
 * text, so widening the box brings back characters that an earlier, narrower fit had cut.
 */
#include "app/MsgMessageBox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QStringList>

#include "app/ProductLinks.h"
#include "ui/SystemDialogs.h"

MsgMessageBox::MsgMessageBox(QWidget* owner, const QString& text, const QString& title)
    : text_(text), title_(title.isEmpty() ? QStringLiteral("提示信息") : title) {
    if (Create(owner, "msg", ui::UI_WNDSTYLE_DIALOG)) CenterWindow();
}

void MsgMessageBox::InitWindow() {
    ui::CControlUI textLabel = FindControl("msglbltext");
    ui::CControlUI titleLabel = FindControl("msglbltitle");
    if (!textLabel || !titleLabel)
        ui::SystemDialogs::Message(this, QStringLiteral("获取控件失败"), "MsgWnd");
    textLabel.SetText(text_);
    titleLabel.SetText(title_);
    // Its width is known once it is laid out; a path is fitted to it then.
    if (QWidget* label = textLabel.Widget()) label->installEventFilter(this);
    FindControl("msgnbtnshowhelp").SetVisible(false);
}

void MsgMessageBox::ShowHelpButton() { FindControl("msgnbtnshowhelp").SetVisible(true); }

void MsgMessageBox::Notify(ui::TNotifyUI& msg) {
    if (msg.sType != "click") return;
    const QString name = msg.pSender.GetName();
    if (name == "msgnbtnshowhelp")
        ProductLinks::Open(ProductLinks::Page::kHelp);
    else if (name == "msgbtnclose" || name == "msgbtnok")
        Close(ui::IDOK);
}

bool MsgMessageBox::eventFilter(QObject* watched, QEvent* event) {
    // Only resize events of the text label trigger a refit; every event still goes on to the base
    // filter.
    if (event->type() == QEvent::Resize && watched == FindControl("msglbltext").Widget())
        FitPaths();
    return WindowImplBase::eventFilter(watched, event);
}

void MsgMessageBox::FitPaths() {
    auto* label = qobject_cast<QLabel*>(FindControl("msglbltext").Widget());
    if (!label || label->width() <= 0) return;
    const QFontMetrics metrics(label->font());
    // A path has no place to wrap that a reader would want: it would run over several lines.
    QStringList lines = text_.split(QLatin1Char('\n'));
    bool shortened = false;
    for (QString& line : lines) {
        // Only lines that start with '/' and are wider than the label are elided in the middle.
        // For example, with a 200 px label, "Saved:\n/data/videos/a/very/long/name.mp4" at 320 px
        // keeps its first line, and the path is cut to at most 200 px with "…" in the middle.
        if (!line.startsWith(QLatin1Char('/')) || metrics.horizontalAdvance(line) <= label->width())
            continue;
        line = metrics.elidedText(line, Qt::ElideMiddle, label->width());
        shortened = true;
    }
    const QString shown = lines.join(QLatin1Char('\n'));
    ui::CControlUI text = FindControl("msglbltext");
    // The text is set only when it changed, so a resize that gives the same fit leaves the label
    // alone.
    if (text.GetText() != shown) text.SetText(shown);
    // The tooltip carries the full text only while some line is shortened, and it is cleared once
    // every line fits again.
    text.SetToolTip(shortened ? text_ : QString());
}

void MsgMessageBox::keyPressEvent(QKeyEvent* event) {
    // Escape, Return and Enter all close the box with IDOK, like its buttons; any other key goes
    // to the base handler.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        Close(ui::IDOK);
        return;
    }
    WindowImplBase::keyPressEvent(event);
}
