/*
 * Animation handle over a QLabel; the constructor keeps other widgets out, leaving a null handle.
 * Play stops any running movie, finds the skin folder on the nearest ancestor with
 * "ui_skinFolder", and gives the label a QMovie it owns.
 */
#include "ui/CAnimationUI.h"

#include <QLabel>
#include <QMovie>

#include "ui/Attributes.h"

namespace ui {

CAnimationUI::CAnimationUI(const CControlUI& control) {
    if (auto* label = qobject_cast<QLabel*>(control.Widget())) widget_ = label;
}

bool CAnimationUI::Play(const QString& file) {
    auto* label = qobject_cast<QLabel*>(widget_.data());
    if (!label) return false;
    Stop();
    QString folder;
    for (QWidget* p = label; p && folder.isEmpty(); p = p->parentWidget())
        folder = p->property("ui_skinFolder").toString();
    auto* movie = new QMovie(ResolveSkinPath(file, folder), QByteArray(), label);
    // An unreadable file returns false with the previous movie already stopped.
    if (!movie->isValid()) {
        delete movie;
        return false;
    }
    // The label's size at play time; later resizes do not rescale.
    movie->setScaledSize(label->size());
    label->setMovie(movie);
    movie->start();
    return true;
}

void CAnimationUI::Stop() {
    auto* label = qobject_cast<QLabel*>(widget_.data());
    if (!label || !label->movie()) return;
    QMovie* movie = label->movie();
    // Detached before deletion so the label never holds a deleted movie.
    label->setMovie(nullptr);
    delete movie;
}

bool CAnimationUI::IsPlaying() const {
    auto* label = qobject_cast<QLabel*>(widget_.data());
    return label && label->movie() && label->movie()->state() == QMovie::Running;
}

}  // namespace ui
