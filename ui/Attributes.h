#pragma once
// Control attributes set by name and text, as the skins and windows write them:
// "text", "tooltip", "visible", "enabled", "foreimage", "bkimage", "normalimage", "hotimage",
// "pushedimage", "disabledimage", "textcolor", "bkcolor", "padding", "align", "textpadding",
// "font", "width", "height", "pos", "selected", "userdata"; any other name is kept as a dynamic
// property and read back unchanged.

#include <QColor>
#include <QRect>
#include <QString>

class QWidget;

namespace ui {

// An image attribute: "file='img/x.png' source='l,t,r,b' dest='l,t,r,b'", or a bare file name.
// Rectangles are given by their edges; an absent one is a null QRect (the whole picture, the
// whole control). Backslashes in the file name become slashes.
struct ImageSpec {
    QString file;
    QRect source;
    QRect dest;
    bool IsEmpty() const { return file.isEmpty(); }
};

ImageSpec ParseImageSpec(const QString& text);

// "l,t,r,b" with missing trailing numbers as 0 ("10" is a left edge of 10).
QRect ParseEdges(const QString& text);

// "#rrggbb", "#aarrggbb" or "0xaarrggbb"; invalid QColor otherwise.
QColor ParseColor(const QString& text);

// The picture file of an image attribute, resolved against the skin folder unless absolute.
QString ResolveSkinPath(const QString& file, const QString& skinFolder);

void SetAttribute(QWidget* widget, const QString& name, const QString& value);
QString GetAttribute(const QWidget* widget, const QString& name);

}  // namespace ui
