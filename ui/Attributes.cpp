/*
 * Sets and reads control attributes given as name and text. SetAttribute trims and lowercases the
 * name, applies its effect, then stores the raw text as the dynamic property "ui_<name>" on every
 * call, which is what GetAttribute reads back for names it has no direct reader for. Colours, text
 * padding, margins, alignment and fonts all go into one style sheet that SetCss rebuilds from the
 * skin's own sheet and a map of declarations. "padding" and "pos" share the remembered skin
 * position "ui_skinPos". Fonts come from the table on the nearest ancestor holding "ui_fonts".
 */
#include "ui/Attributes.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include "ui/CControlUI.h"
#include "ui/COptionUI.h"
#include "ui/SkinPainter.h"

namespace ui {
namespace {

// The names PutImageAttribute handles; SetAttribute also sends "bkcolor" down the same path.
const char* const kImageAttributes[] = {"bkimage",  "foreimage",   "normalimage",
                                        "hotimage", "pushedimage", "disabledimage"};

bool IsImageAttribute(const QString& name) {
    for (const char* n : kImageAttributes)
        if (name == QLatin1String(n)) return true;
    return false;
}

// "bkimage" becomes "ui_bkimage"; SetAttribute, SetImage and GetAttribute all rely on this one
// mapping.
QByteArray PropertyName(const QString& name) { return ("ui_" + name).toLatin1(); }

// Keeps an image attribute (text or ImageSpec) and has it painted.
void PutImageAttribute(QWidget* w, const QString& name, const QVariant& value) {
    // The value is either raw text or an ImageSpec from SetImage; ImageOf reads both forms.
    w->setProperty(PropertyName(name), value);
    SkinPainter::For(w);
    // The flag is set once only. Unpolish and polish make the style re-evaluate selectors that
    // test the new dynamic property.
    if (qobject_cast<QAbstractButton*>(w) && !w->property("skinImage").toBool()) {
        // The theme draws such buttons flat: the picture is the button.
        w->setProperty("skinImage", true);
        w->style()->unpolish(w);
        w->style()->polish(w);
    }
    w->update();
}

QString CssColor(const QColor& c) {
    // Alpha stays a 0 to 255 integer, so "#80ff0000" becomes "rgba(255,0,0,128)".
    return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Rebuilds the widget's style sheet from the skin's own sheet plus the declarations set by
// attributes, so attributes can be set again and again without piling up.
void SetCss(QWidget* w, const QString& key, const QString& declaration) {
    // Captured on the first call only, so every rebuild starts from the skin's sheet instead of
    // the last generated one.
    if (!w->property("ui_baseSheet").isValid()) w->setProperty("ui_baseSheet", w->styleSheet());
    QVariantMap css = w->property("ui_css").toMap();
    // An empty declaration drops the key, so an invalid "textcolor" removes any earlier colour.
    if (declaration.isEmpty())
        css.remove(key);
    else
        css[key] = declaration;
    w->setProperty("ui_css", css);
    QString body;
    // QVariantMap iterates in key order, so declarations always appear as color, font, margin,
    // padding, text-align.
    for (auto it = css.cbegin(); it != css.cend(); ++it) body += it.value().toString() + ";";
    QString sheet = w->property("ui_baseSheet").toString();
    if (!body.isEmpty()) {
        // Without an object name the rule uses "*", which also matches the widget's descendants.
        QString selector =
            w->objectName().isEmpty() ? QString("*") : QString("#%1").arg(w->objectName());
        sheet += QString("\n%1 { %2 }").arg(selector, body);
    }
    w->setStyleSheet(sheet);
}

Qt::Alignment ParseAlign(const QString& text) {
    // The horizontal part stays empty until a word names it; the vertical part defaults to
    // vcenter.
    Qt::Alignment h = {}, v = Qt::AlignVCenter;
    for (const QString& part :
         text.toLower().split(QRegularExpression("[ ,|]+"), Qt::SkipEmptyParts)) {
        if (part == "left")
            h = Qt::AlignLeft;
        else if (part == "right")
            h = Qt::AlignRight;
        else if (part == "center")
            h = Qt::AlignHCenter;
        else if (part == "top")
            v = Qt::AlignTop;
        else if (part == "bottom")
            v = Qt::AlignBottom;
        else if (part == "vcenter")
            v = Qt::AlignVCenter;
    }
    // "right bottom" gives AlignRight|AlignBottom, "" gives AlignLeft|AlignVCenter, and a later
    // word overrides an earlier one on the same axis.
    return (h ? h : Qt::AlignLeft) | v;
}

// "padding" is the space around a control: a control placed freely moves by it from where the
// skin put it; one in a layout gets it as its margin.
void SetOuterPadding(QWidget* w, const QRect& edges) {
    // ParseEdges keeps right and bottom in width and height, so r and b are edge sizes, not a
    // rectangle size.
    const int l = edges.left(), t = edges.top(), r = edges.width(), b = edges.height();
    QWidget* parent = w->parentWidget();
    bool inLayout = parent && parent->layout() && parent->layout()->indexOf(w) >= 0;
    if (!inLayout) {
        // Only the first call records the position, so padding never accumulates. From (20,30),
        // "5,5" moves to (25,35); a later "10,0" moves to (30,30).
        if (!w->property("ui_skinPos").isValid()) w->setProperty("ui_skinPos", w->pos());
        w->move(w->property("ui_skinPos").toPoint() + QPoint(l, t));
        return;
    }
    // CSS order is top, right, bottom, left: "1,2,3,4" gives "margin: 2px 3px 4px 1px".
    SetCss(w, "margin", QString("margin: %1px %2px %3px %4px").arg(t).arg(r).arg(b).arg(l));
}

// "pos" places a control that is outside a layout: its left, top, right and bottom edges in its
// parent (the window, for a control on the skin's root). A layout would undo it, so a control in
// one keeps its place.
void SetPosition(QWidget* w, const QRect& edges) {
    QWidget* parent = w->parentWidget();
    if (parent && parent->layout() && parent->layout()->indexOf(w) >= 0) return;
    const QPoint topLeft(edges.left(), edges.top());
    // "10,20,110,70" gives a 100x50 rectangle at (10,20); a right or bottom edge below the left or
    // top edge clamps that size to 0.
    w->setGeometry(QRect(topLeft, QSize(qMax(0, edges.width() - edges.left()),
                                        qMax(0, edges.height() - edges.top()))));
    w->setProperty("ui_skinPos", topLeft);  // "padding" moves it from here
}

// Returns nullptr when no ancestor carries "ui_fonts", which CDialogBuilder::Create sets on each
// skin root.
QWidget* SkinRoot(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
        if (p->property("ui_fonts").isValid()) return p;
    return nullptr;
}

}  // namespace

// Missing or non-numeric parts read as 0 and parts past the fourth are ignored: "10,20" gives
// QRect(10,20,0,0).
QRect ParseEdges(const QString& text) {
    int v[4] = {0, 0, 0, 0};
    QStringList parts = text.split(',');
    for (int i = 0; i < 4 && i < parts.size(); ++i) v[i] = parts[i].trimmed().toInt();
    // Kept as edges: left, top, then right and bottom in width and height.
    return QRect(v[0], v[1], v[2], v[3]);
}

// An ImageSpec is returned as stored; text stored by SetAttribute is parsed again on each call.
ImageSpec ImageOf(const QVariant& attribute) {
    if (attribute.metaType() == QMetaType::fromType<ImageSpec>())
        return attribute.value<ImageSpec>();
    return ParseImageSpec(attribute.toString());
}

void SetImage(QWidget* w, const QString& rawName, const ImageSpec& image) {
    const QString name = rawName.trimmed().toLower();
    // The name is normalised as in SetAttribute; a null widget or a non-image name does nothing.
    if (!w || !IsImageAttribute(name)) return;
    PutImageAttribute(w, name, QVariant::fromValue(image));
}

ImageSpec ParseImageSpec(const QString& text) {
    ImageSpec image;
    // Matches key='value' pairs. A quoted value cannot contain an apostrophe, which is why
    // SetImage exists.
    static const QRegularExpression item(R"((\w+)\s*=\s*'([^']*)')");
    auto it = item.globalMatch(text);
    bool any = false;
    while (it.hasNext()) {
        auto m = it.next();
        any = true;
        QString key = m.captured(1).toLower(), value = m.captured(2);
        if (key == "file") {
            image.file = value;
        } else if (key == "source" || key == "dest") {
            QRect e = ParseEdges(value);
            // Edges are treated as exclusive: source='0,0,16,16' becomes corners (0,0) and
            // (15,15), a 16x16 QRect.
            QRect r(QPoint(e.left(), e.top()), QPoint(e.width() - 1, e.height() - 1));
            (key == "source" ? image.source : image.dest) = r;
        }
    }
    // Text with no key='value' pair is the file name itself, e.g. "img\a.png" becomes "img/a.png".
    if (!any) image.file = text.trimmed();
    image.file.replace('\\', '/');
    return image;
}

QColor ParseColor(const QString& text) {
    QString v = text.trimmed();
    if (v.startsWith('#'))
        v.remove(0, 1);
    else if (v.startsWith("0x", Qt::CaseInsensitive))
        v.remove(0, 2);
    bool ok = false;
    uint n = v.toUInt(&ok, 16);
    // Exactly 6 digits gives an opaque colour and 8 digits takes alpha from the top byte.
    // "#80ff0000" is red with alpha 128; "#fff" is invalid.
    if (!ok || (v.size() != 6 && v.size() != 8)) return {};
    QColor c((n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff, v.size() == 8 ? (n >> 24) & 0xff : 255);
    return c;
}

QColor ParseArgb(const QString& text) {
    const QString v = text.trimmed();
    // Without "0x", only "#" text is accepted, and it goes through ParseColor.
    if (!v.startsWith("0x", Qt::CaseInsensitive))
        return v.startsWith('#') ? ParseColor(v) : QColor();
    const QString digits = v.mid(2);
    bool ok = false;
    const uint n = digits.toUInt(&ok, 16);
    // Alpha is always the top byte, whatever the digit count: "0xff00ff00" is opaque green.
    if (!ok || digits.isEmpty() || digits.size() > 8) return {};
    return QColor((n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff, (n >> 24) & 0xff);
}

QString ResolveSkinPath(const QString& file, const QString& skinFolder) {
    QString f = file;
    f.replace('\\', '/');
    // Only backslashes are converted for empty or absolute names or an empty folder. Otherwise
    // "img\a.png" in "/skin" becomes "/skin/img/a.png".
    if (f.isEmpty() || QDir::isAbsolutePath(f) || skinFolder.isEmpty()) return f;
    return QDir::cleanPath(skinFolder + "/" + f);
}

void SetAttribute(QWidget* w, const QString& rawName, const QString& value) {
    if (!w) return;
    const QString name = rawName.trimmed().toLower();
    CControlUI control(w);
    if (name == "text") {
        control.SetText(value);
    } else if (name == "tooltip") {
        w->setToolTip(value);
    } else if (name == "visible") {
        // Only "true", in any case, counts; "1" or "yes" hide the widget.
        w->setVisible(value.trimmed().toLower() == "true");
    } else if (name == "enabled") {
        w->setEnabled(value.trimmed().toLower() == "true");
    } else if (name == "selected") {
        COptionUI(control).Selected(value.trimmed().toLower() == "true", false);
    } else if (name == "userdata") {
        control.SetUserData(value);
    } else if (name == "forecolor") {
        // Stored only as text; it is not parsed here.
        w->setProperty(PropertyName(name), value);
        SkinPainter::For(w);
        w->update();
    } else if (IsImageAttribute(name) || name == "bkcolor") {
        PutImageAttribute(w, name, value);
    } else if (name == "textcolor") {
        QColor c = ParseColor(value);
        // An unparsable colour passes an empty declaration, which removes the colour rule.
        SetCss(w, "color", c.isValid() ? "color: " + CssColor(c) : QString());
    } else if (name == "textpadding") {
        QRect e = ParseEdges(value);
        // Edges l,t,r,b map to CSS top, right, bottom, left: "1,2,3,4" gives "padding: 2px 3px 4px
        // 1px".
        SetCss(w, "padding",
               QString("padding: %1px %2px %3px %4px")
                   .arg(e.top())
                   .arg(e.width())
                   .arg(e.height())
                   .arg(e.left()));
    } else if (name == "padding") {
        SetOuterPadding(w, ParseEdges(value));
    } else if (name == "pos") {
        SetPosition(w, ParseEdges(value));
    } else if (name == "align") {
        Qt::Alignment a = ParseAlign(value);
        if (auto* label = qobject_cast<QLabel*>(w))
            label->setAlignment(a);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setAlignment(a);
        else {
            // Other widgets get only the horizontal part as CSS; right wins over center, then
            // left.
            QString h = a & Qt::AlignRight ? "right" : a & Qt::AlignHCenter ? "center" : "left";
            SetCss(w, "text-align", "text-align: " + h);
        }
    } else if (name == "font") {
        // A font of the skin's table (skin root property "fonts": "family,pixels,bold;…").
        QWidget* root = SkinRoot(w);
        QStringList table = root ? root->property("ui_fonts").toString().split(';') : QStringList();
        bool ok = false;
        int index = value.toInt(&ok);
        // A non-numeric or out-of-range index changes nothing, but the raw value is still stored
        // below.
        if (ok && index >= 0 && index < table.size()) {
            QStringList f = table[index].split(',');
            // "Arial,14,bold" gives "font-size: 14px;font-family: "Arial";font-weight: bold". A
            // missing size uses 13.
            QString css = QString("font-size: %1px").arg(f.value(1, "13").trimmed());
            if (!f.value(0).trimmed().isEmpty()) css += ";font-family: \"" + f[0].trimmed() + "\"";
            if (f.value(2).trimmed() == "bold") css += ";font-weight: bold";
            SetCss(w, "font", css);
        }
    } else if (name == "width") {
        // Non-numeric text reads as 0, fixing the width at 0.
        w->setFixedWidth(value.toInt());
    } else if (name == "height") {
        w->setFixedHeight(value.toInt());
    }
    // Runs for every name, known or not. For image names it replaces an ImageSpec set by SetImage
    // with this text.
    w->setProperty(PropertyName(name), value);
}

QString GetAttribute(const QWidget* w, const QString& name) {
    if (!w) return {};
    const QString n = name.trimmed().toLower();
    // CControlUI takes a non-const widget; GetText only reads from it.
    if (n == "text") return CControlUI(const_cast<QWidget*>(w)).GetText();
    if (n == "tooltip") return w->toolTip();
    // isHidden reflects the widget's own flag, not whether its window is shown.
    if (n == "visible") return w->isHidden() ? "false" : "true";
    if (n == "enabled") return w->isEnabled() ? "true" : "false";
    const QVariant value = w->property(PropertyName(n));
    // For a SetImage value only the file name is returned, not its rectangles.
    if (value.metaType() == QMetaType::fromType<ImageSpec>()) return value.value<ImageSpec>().file;
    return value.toString();
}

}  // namespace ui
