#pragma once
// The rubber band of the region selector: a thin border around the selection with its size in
// device pixels. A child of the selector that never takes the pointer (the selector has it).

#include "region/RegionGeometry.h"
#include "ui/WindowImplBase.h"

class RegionSelectChildWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    QString GetWindowClassName() const override { return "Select"; }
    QString GetSkinFile() const override { return "RegionSelectChild.xml"; }

    // Places the band over `selection` (device pixels) at device-pixel ratio `scale` and shows
    // its size.
    void Place(const DeviceRect& selection, double scale);

  protected:
    void InitWindow() override;
};
