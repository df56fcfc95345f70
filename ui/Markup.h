#pragma once
// The label markup of the skins: "<c #rrggbb>" … "</c>" (or #aarrggbb) colours text,
// "<a>" … "</a>" or "<a target>" … "</a>" makes a link, "<b>", "<i>", "<u>" style it and "<n>"
// or a line break breaks the line. Everything else is text: a "<" that starts no known tag shows
// as "<", so texts from users and file names can never inject rich text.

#include <QString>

namespace ui {

// Qt rich text (HTML subset) for a QLabel.
QString MarkupToHtml(const QString& markup);

// The bare text, for controls that cannot show rich text; the first colour, when there is one,
// is returned in `color` (empty otherwise).
QString StripMarkup(const QString& markup, QString* color = nullptr);

}  // namespace ui
