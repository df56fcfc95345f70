#pragma once
// Control attributes set by name and text, as the skins and windows write them:
// "text", "tooltip", "visible", "enabled", "foreimage", "bkimage", "normalimage", "hotimage",
// "pushedimage", "disabledimage", "textcolor", "bkcolor", "forecolor" (a colour painted over the
// control's pictures, see ParseArgb), "padding", "align", "textpadding", "font", "width",
// "height", "pos", "selected", "userdata"; any other name is kept as a dynamic property and read
// back unchanged.

#include <QColor>
#include <QMetaType>
#include <QRect>
#include <QString>
#include <QVariant>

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

// An image attribute's picture as it is painted: one set with SetImage as given, one set as text
// parsed.
ImageSpec ImageOf(const QVariant& attribute);

// "l,t,r,b" with missing trailing numbers as 0 ("10" is a left edge of 10).
QRect ParseEdges(const QString& text);

// "#rrggbb", "#aarrggbb" or "0xaarrggbb"; invalid QColor otherwise.
QColor ParseColor(const QString& text);

// A colour as one 32-bit ARGB number, "0x" followed by up to 8 hexadecimal digits: the alpha is
// the top byte, so "0x939393" is fully transparent and "0x33939393" a light veil; "#…" as
// ParseColor. Invalid QColor otherwise. The "forecolor" attribute is read so.
QColor ParseArgb(const QString& text);

// The picture file of an image attribute, resolved against the skin folder unless absolute.
QString ResolveSkinPath(const QString& file, const QString& skinFolder);

void SetAttribute(QWidget* widget, const QString& name, const QString& value);
// Gives an image attribute ("bkimage", "foreimage", ...) its picture as it is, with no text to
// parse: for a file whose name may hold anything (a program home in a folder named "o'neil").
// GetAttribute gives back its file; SetAttribute with text replaces it.
void SetImage(QWidget* widget, const QString& name, const ImageSpec& image);
QString GetAttribute(const QWidget* widget, const QString& name);

}  // namespace ui

Q_DECLARE_METATYPE(ui::ImageSpec)
