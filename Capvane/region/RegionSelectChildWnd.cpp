#include "region/RegionSelectChildWnd.h"

void RegionSelectChildWnd::InitWindow() { setAttribute(Qt::WA_TransparentForMouseEvents); }

void RegionSelectChildWnd::Place(const DeviceRect& selection, double scale) {
    const QRectF logical(selection.x / scale, selection.y / scale, selection.width / scale,
                         selection.height / scale);
    setGeometry(logical.toAlignedRect());
    auto size = FindControl("rsclblsize");
    size.SetText(QStringLiteral("%1 × %2").arg(selection.width).arg(selection.height));
    // Inside the band's top-left corner, or above it when the band is too small to hold it.
    if (QWidget* label = size.Widget()) {
        label->adjustSize();
        label->resize(label->width() + 12, 22);
        label->move(0, height() >= 2 * label->height() ? 0 : -label->height());
    }
}
