#pragma once
// Keeps the main window's title bar ("maincaption") within its width. The window is fixed at
// 780 px, and a mode page's bar (title, version, back and five tabs, schedule, list, the signed-in
// name, menu, close) needs more than that with the version shown, so its parts would be laid over
// each other. Whenever the bar's content changes (a page, the sign-in button's width, the scale),
// the version goes first, then the title is shortened with "…" and is whole in its tooltip.
// UI thread only.

#include <QObject>

class QLabel;
class QAbstractButton;
class QWidget;

class CaptionFit : public QObject {
  public:
    // Watches `caption` (the bar), with `title` and `version` among its parts; none owned.
    CaptionFit(QWidget* caption, QAbstractButton* title, QLabel* version);

    // Fits the bar now.
    void Fit();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The width the bar's shown parts need, with the version counted as shown and the title
    // at its whole text.
    int Needed() const;

    QWidget* caption_;
    QAbstractButton* title_;
    QLabel* version_;
    bool fitting_ = false;
};
