#include "app/CaptionFit.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QWidget>
#include <algorithm>

CaptionFit::CaptionFit(QWidget* caption, QAbstractButton* title, QLabel* version)
    : QObject(caption), caption_(caption), title_(title), version_(version) {
    if (!caption_ || !title_ || !version_) return;
    title_->setProperty("wholeText", title_->text());
    title_->setProperty("skinTip", title_->toolTip());
    caption_->installEventFilter(this);
}

bool CaptionFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == caption_ && (event->type() == QEvent::LayoutRequest ||
                                event->type() == QEvent::Resize || event->type() == QEvent::Show))
        Fit();
    return QObject::eventFilter(watched, event);
}

int CaptionFit::Needed() const {
    QLayout* layout = caption_->layout();
    if (!layout) return 0;
    const QMargins m = layout->contentsMargins();
    int width = m.left() + m.right();
    int parts = 0;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        if (!w) continue;  // the spacers shrink to nothing
        if (w != version_ && w->isHidden()) continue;
        int part = std::clamp(w->sizeHint().width(), w->minimumWidth(), w->maximumWidth());
        if (w == title_) {
            const QFontMetrics metrics(title_->font());
            part += metrics.horizontalAdvance(title_->property("wholeText").toString()) -
                    metrics.horizontalAdvance(title_->text());
        }
        width += part;
        ++parts;
    }
    const int spacing = layout->spacing() > 0 ? layout->spacing() : 0;
    return width + spacing * std::max(0, parts - 1);
}

void CaptionFit::Fit() {
    if (fitting_ || !caption_ || !title_ || !version_) return;
    fitting_ = true;
    const QString whole = title_->property("wholeText").toString();
    const int room = caption_->width();
    int over = Needed() - room;
    const bool showVersion = over <= 0;
    if (!showVersion) over -= version_->sizeHint().width() + caption_->layout()->spacing();
    if (version_->isHidden() == showVersion) version_->setVisible(showVersion);
    QString shown = whole;
    if (over > 0) {
        const QFontMetrics metrics(title_->font());
        shown = metrics.elidedText(whole, Qt::ElideRight,
                                   std::max(0, metrics.horizontalAdvance(whole) - over));
    }
    if (title_->text() != shown) title_->setText(shown);
    // Whatever is cut or left out is in the title's tooltip; else the skin's ("菜单").
    const bool cut = shown != whole || !showVersion;
    title_->setToolTip(cut ? whole + QStringLiteral(" ") + version_->text()
                           : title_->property("skinTip").toString());
    fitting_ = false;
}
