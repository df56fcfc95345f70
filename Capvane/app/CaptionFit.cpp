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
    wholeTitle_ = title_->text();
    skinTip_ = title_->toolTip();
    // Fixed from the start, so that the layout's minimum counts the title as Fit sets it.
    title_->ensurePolished();
    title_->setFixedWidth(title_->sizeHint().width());
    caption_->installEventFilter(this);
}

bool CaptionFit::eventFilter(QObject* watched, QEvent* event) {
    // The layout has handled its request before the filter sees it, so its minimum is current.
    if (watched == caption_ && (event->type() == QEvent::LayoutRequest ||
                                event->type() == QEvent::Resize || event->type() == QEvent::Show))
        Fit();
    return QObject::eventFilter(watched, event);
}

void CaptionFit::Fit() {
    QLayout* layout = caption_->layout();
    if (!layout) return;
    title_->ensurePolished();
    version_->ensurePolished();
    const QFontMetrics metrics(title_->font());
    // The title's frame and padding, beside its text.
    const int titleFrame = title_->sizeHint().width() - metrics.horizontalAdvance(title_->text());
    const int wholeTitle = titleFrame + metrics.horizontalAdvance(wholeTitle_);
    const int versionPart = version_->sizeHint().width() + std::max(0, layout->spacing());
    // What the bar needs with the whole title and the version, from the layout's own minimum
    // with the parts as they are now (the title fixed at its current width).
    const int now = layout->minimumSize().width();
    const int withAll = now - title_->minimumWidth() + wholeTitle +
                        (version_->isHidden() ? versionPart : 0);
    const int room = caption_->width();
    const bool showVersion = withAll <= room;
    const int over = withAll - room - (showVersion ? 0 : versionPart);
    const int titleWidth = std::max(titleFrame, wholeTitle - std::max(0, over));
    const QString shown = over > 0 ? metrics.elidedText(wholeTitle_, Qt::ElideRight,
                                                        titleWidth - titleFrame)
                                   : wholeTitle_;
    // Only real changes, so that the layout request they post finds nothing more to do.
    if (title_->text() != shown) title_->setText(shown);
    title_->setFixedWidth(titleWidth);
    if (version_->isHidden() == showVersion) version_->setVisible(showVersion);
    const QString tip = showVersion && shown == wholeTitle_
                            ? skinTip_
                            : wholeTitle_ + QLatin1Char(' ') + version_->text();
    if (title_->toolTip() != tip) title_->setToolTip(tip);
}
