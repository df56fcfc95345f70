#pragma once
// Paints the image attributes of one control (background colour, "bkimage", the state image
// "normalimage"/"hotimage"/"pushedimage"/"disabledimage", "foreimage", then the "forecolor"
// veil) beneath what the control itself draws, so text stays on top. Installed on the control by
// SetAttribute; a child of the control, so it goes with it. SVG pictures are drawn as vectors,
// sharp at any scale.

#include <QObject>
#include <QString>

class QWidget;
class QPainter;
class QAbstractButton;

namespace ui {

struct ImageSpec;

class SkinPainter : public QObject {
    Q_OBJECT
  public:
    // The painter of `widget`, created on first use.
    static SkinPainter* For(QWidget* widget);

    // The folder relative picture names are resolved against (the skin folder of the window).
    static void SetSkinFolder(QWidget* root, const QString& folder);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit SkinPainter(QWidget* widget);
    void Paint(QWidget* widget);
    void PaintButtonText(QAbstractButton* button);
    void DrawImage(QPainter& painter, QWidget* widget, const ImageSpec& image);
};

}  // namespace ui
