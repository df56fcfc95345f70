#include "account/RoundAvatar.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>

namespace RoundAvatar {

bool Make(const QString& photo, const QString& target) {
    QImageReader reader(photo);
    // A profile photo is a few hundred pixels; a picture claiming more is refused before it is
    // decoded into memory.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 8192 || size.height() > 8192) return false;
    const QImage source = reader.read();
    if (source.isNull()) return false;
    const QImage filled =
        source.scaled(kSize, kSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage square =
        filled.copy((filled.width() - kSize) / 2, (filled.height() - kSize) / 2, kSize, kSize);

    QImage round(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The photo as the brush's texture: only the circle is filled, with a smooth edge (a clip
    // path would cut it hard).
    painter.setBrush(QBrush(square));
    painter.drawEllipse(QRectF(0, 0, kSize, kSize));
    painter.end();
    return round.convertToFormat(QImage::Format_ARGB32).save(target, "PNG");
}

}  // namespace RoundAvatar
