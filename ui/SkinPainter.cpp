/*
 * Paints skinned widgets from their "ui_" properties through a SkinPainter that is a child of the
 * widget and filters its events. Each paint fills the background colour, then draws the background
 * image, the image for the current state, the foreground image and a foreground veil. Buttons then
 * get their text and the paint event is consumed; other widgets paint themselves on top. Image
 * files are resolved against the skin folder set with SetSkinFolder on the nearest ancestor.
 */
#include "ui/SkinPainter.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSvgRenderer>
#include <QWidget>

#include "ui/Attributes.h"

namespace ui {
namespace {

// The nearest widget, itself included, that has the property; empty when none has it.
QString SkinFolderOf(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        QVariant folder = p->property("ui_skinFolder");
        if (folder.isValid()) return folder.toString();
    }
    return {};
}

}  // namespace

// Reuses a painter already among the widget's direct children, so repeated calls install one
// filter only.
SkinPainter* SkinPainter::For(QWidget* widget) {
    if (auto* existing = widget->findChild<SkinPainter*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new SkinPainter(widget);
}

void SkinPainter::SetSkinFolder(QWidget* root, const QString& folder) {
    root->setProperty("ui_skinFolder", folder);
}

SkinPainter::SkinPainter(QWidget* widget) : QObject(widget) {
    widget->installEventFilter(this);
    widget->setAttribute(Qt::WA_Hover);
}

bool SkinPainter::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only the widget it is parented to is handled; events of other objects pass through.
    if (!widget || widget != parent()) return false;
    switch (event->type()) {
        // The filter runs before the widget's own paintEvent, so a widget that is not a button
        // draws over these layers.
        case QEvent::Paint:
            Paint(widget);
            // A button with pictures is its pictures and its text: the style's bevel would
            // cover them.
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                PaintButtonText(button);
                return true;
            }
            break;
        // These change which state image applies, so the widget is repainted.
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::EnabledChange:
            widget->update();
            break;
        default:
            break;
    }
    return false;
}

void SkinPainter::Paint(QWidget* widget) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QColor bk = ParseColor(widget->property("ui_bkcolor").toString());
    if (bk.isValid()) painter.fillRect(widget->rect(), bk);
    DrawImage(painter, widget, ImageOf(widget->property("ui_bkimage")));

    auto* button = qobject_cast<QAbstractButton*>(widget);
    const char* state = "ui_normalimage";
    // Disabled beats pushed and pushed beats hot; a state without its own image falls back to the
    // normal one.
    if (!widget->isEnabled())
        state = "ui_disabledimage";
    else if (button && button->isDown())
        state = "ui_pushedimage";
    else if (widget->underMouse())
        state = "ui_hotimage";
    ImageSpec stateImage = ImageOf(widget->property(state));
    if (stateImage.IsEmpty()) stateImage = ImageOf(widget->property("ui_normalimage"));
    DrawImage(painter, widget, stateImage);
    DrawImage(painter, widget, ImageOf(widget->property("ui_foreimage")));
    // A veil over the pictures (a QR code that expired); a transparent one paints nothing.
    const QColor fore = ParseArgb(widget->property("ui_forecolor").toString());
    if (fore.isValid() && fore.alpha() > 0) painter.fillRect(widget->rect(), fore);
}

void SkinPainter::PaintButtonText(QAbstractButton* button) {
    if (button->text().isEmpty()) return;
    QPainter painter(button);
    QStyleOptionButton option;
    option.initFrom(button);
    QRect area = button->contentsRect();
    // "textpadding" (left, top, right, bottom) narrows the text's room.
    QRect pad = ParseEdges(button->property("ui_textpadding").toString());
    // The right and bottom insets are read from the rect's width and height.
    area.adjust(pad.left(), pad.top(), -pad.width(), -pad.height());
    Qt::Alignment align = Qt::AlignCenter;
    QString a = button->property("ui_align").toString();
    // When "ui_align" names both sides, "right" wins because it is checked last; otherwise the
    // text is centred.
    if (a.contains("left")) align = Qt::AlignLeft | Qt::AlignVCenter;
    if (a.contains("right")) align = Qt::AlignRight | Qt::AlignVCenter;
    QPalette palette = option.palette;
    QColor color = ParseColor(button->property("ui_textcolor").toString());
    if (color.isValid()) palette.setColor(QPalette::ButtonText, color);
    // TextShowMnemonic underlines the character after an '&' and hides the '&'.
    button->style()->drawItemText(&painter, area, int(align) | Qt::TextShowMnemonic, palette,
                                  button->isEnabled(), button->text(), QPalette::ButtonText);
}

void SkinPainter::DrawImage(QPainter& painter, QWidget* widget, const ImageSpec& image) {
    if (image.IsEmpty()) return;
    QString path = ResolveSkinPath(image.file, SkinFolderOf(widget));
    if (path.isEmpty()) return;
    // A null dest fills the whole widget; a source rect picks part of the picture, as the view box
    // for an SVG.
    QRectF dest = image.dest.isNull() ? QRectF(widget->rect()) : QRectF(image.dest);
    if (path.endsWith(".svg", Qt::CaseInsensitive)) {
        // SVGs are parsed again on every paint rather than cached.
        QSvgRenderer svg(path);
        if (!svg.isValid()) return;
        if (!image.source.isNull()) svg.setViewBox(image.source);
        svg.render(&painter, dest);
        return;
    }
    // Pictures are cached by path and time: a file rewritten under the same name (an avatar)
    // is read again.
    QFileInfo info(path);
    QString key = path + "|" + QString::number(info.lastModified().toMSecsSinceEpoch());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // A file that fails to load is not cached, so it is tried again on the next paint.
        if (!pixmap.load(path)) return;
        QPixmapCache::insert(key, pixmap);
    }
    QRectF source = image.source.isNull() ? QRectF(pixmap.rect()) : QRectF(image.source);
    painter.drawPixmap(dest, pixmap, source);
}

}  // namespace ui
