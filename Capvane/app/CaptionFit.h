#pragma once
// Keeps the main window's title bar ("maincaption") within the window's fixed width. Its parts
// are fixed in size except the program's title and version; when everything does not fit (a mode
// page's back button and five tabs, a signed-in name, a large scale), the version leaves the bar
// first, then the title is shortened with "…". Whatever is left out is in the title's tooltip.
// Done again whenever the bar's layout changes (a page, the sign-in button, the scale). The fixed
// parts are never squeezed, so they never lie over each other. UI thread only.

#include <QObject>
#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

class CaptionFit : public QObject {
  public:
    // Watches `caption`, with `title` and `version` among its layout's parts; owned by `caption`.
    CaptionFit(QWidget* caption, QAbstractButton* title, QLabel* version);

    void Fit();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* caption_;
    QAbstractButton* title_;
    QLabel* version_;
    QString wholeTitle_;
    QString skinTip_;
};
