/*
 * Converts the skins' label markup to Qt rich text or to bare text. Both walk the string a
 * character at a time and ask ParseTag whether a '<' opens one of the known one-letter tags. A
 * recognised tag is consumed whole; anything else is copied as text (HTML-escaped in
 * MarkupToHtml), so an unknown or malformed tag shows literally.
 */
#include "ui/Markup.h"

#include <QRegularExpression>

namespace ui {
namespace {

// "#e62c2c" or "#ffe62c2c" (alpha first) as a CSS colour.
QString CssColor(QString value) {
    value = value.trimmed();
    if (value.startsWith('#')) value.remove(0, 1);
    if (value.startsWith("0x", Qt::CaseInsensitive)) value.remove(0, 2);
    bool ok = false;
    uint v = value.toUInt(&ok, 16);
    if (!ok) return {};
    // e.g. "#80ff0000" gives rgba(255,0,0,0.502) (alpha 128 / 255) and "#E62C2C" gives "#e62c2c";
    // any other digit count, or text that is not hex, gives empty.
    if (value.size() == 8)
        return QString("rgba(%1,%2,%3,%4)")
            .arg((v >> 16) & 0xff)
            .arg((v >> 8) & 0xff)
            .arg(v & 0xff)
            .arg(QString::number(((v >> 24) & 0xff) / 255.0, 'f', 3));
    if (value.size() == 6) return "#" + value.toLower();
    return {};
}

struct Tag {
    bool closing = false;
    QString name;
    QString arg;
    qsizetype length = 0;
};

// A known tag at text[pos] (which is '<'), or a tag with an empty name.
Tag ParseTag(const QString& text, qsizetype pos) {
    // \G with AnchorAtOffsetMatchOption pins the match to pos; the name is one letter, the
    // argument anything up to '>' that holds no other '<' or '>'.
    static const QRegularExpression re(R"(\G<(/?)([a-zA-Z])(?:\s+([^<>]*))?>)");
    auto m = re.match(text, pos, QRegularExpression::NormalMatch,
                      QRegularExpression::AnchorAtOffsetMatchOption);
    Tag tag;
    if (!m.hasMatch()) return tag;
    QString name = m.captured(2).toLower();
    // The letter must be one of c, a, b, i, u or n; otherwise the empty tag makes the caller treat
    // '<' as text.
    if (!QString("cabiun").contains(name)) return tag;
    tag.closing = !m.captured(1).isEmpty();
    tag.name = name;
    tag.arg = m.captured(3).trimmed();
    tag.length = m.capturedLength(0);
    return tag;
}

}  // namespace

QString MarkupToHtml(const QString& markup) {
    QString html;
    for (qsizetype i = 0; i < markup.size();) {
        QChar ch = markup[i];
        if (ch == '<') {
            Tag tag = ParseTag(markup, i);
            if (!tag.name.isEmpty()) {
                i += tag.length;
                // A closing "</n>" also breaks the line, since only the name is checked.
                if (tag.name == "n") {
                    html += "<br/>";
                } else if (tag.name == "c") {
                    if (tag.closing) {
                        html += "</span>";
                    } else {
                        QString color = CssColor(tag.arg);
                        // A colour that does not parse still opens a span, so the matching "</c>"
                        // stays balanced.
                        html += color.isEmpty() ? "<span>" : "<span style=\"color:" + color + "\">";
                    }
                } else if (tag.name == "a") {
                    html += tag.closing ? QString("</a>")
                                        : "<a href=\"" + tag.arg.toHtmlEscaped() + "\">";
                } else {
                    html += (tag.closing ? "</" : "<") + tag.name + ">";
                }
                continue;
            }
        }
        // '\r' is dropped so "\r\n" makes one break.
        if (ch == '\n')
            html += "<br/>";
        else if (ch != '\r')
            html += QString(ch).toHtmlEscaped();
        ++i;
    }
    return html;
}

QString StripMarkup(const QString& markup, QString* color) {
    QString text;
    if (color) color->clear();
    for (qsizetype i = 0; i < markup.size();) {
        if (markup[i] == '<') {
            Tag tag = ParseTag(markup, i);
            if (!tag.name.isEmpty()) {
                if (tag.name == "n") text += '\n';
                // Only the first opening "<c>" with a valid colour sets `color`; an invalid one
                // leaves it empty for a later tag.
                if (color && color->isEmpty() && tag.name == "c" && !tag.closing)
                    *color = CssColor(tag.arg);
                i += tag.length;
                continue;
            }
        }
        // Unlike MarkupToHtml, '\n' and '\r' are kept as they are and nothing is escaped.
        text += markup[i++];
    }
    return text;
}

}  // namespace ui
