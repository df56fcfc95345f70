#pragma once
// The arithmetic of region recording, apart from any window: which device pixels a framed
// region records, the ring around a selection, and the text a scheduled task keeps its region
// in. Device pixels are those of the X root window (what the recorder grabs); logical pixels
// are the toolkit's, device pixels divided by the screen's device-pixel ratio.

#include <optional>
#include <string>
#include <string_view>

// A rectangle by its left and top edge and its size; empty when either size is not positive.
struct DeviceRect {
    int x = 0, y = 0, width = 0, height = 0;
    int Right() const { return x + width; }  // one past the last column
    int Bottom() const { return y + height; }
    bool Empty() const { return width <= 0 || height <= 0; }
    bool operator==(const DeviceRect&) const = default;
};

struct LogicalRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// The device pixels wholly inside `inner` (logical, at device-pixel ratio `scale`): left =
// ceil(x·s), top = ceil(y·s), right = floor((x+w)·s), bottom = floor((y+h)·s).
DeviceRect DevicePixelsInside(const LogicalRect& inner, double scale);

// What a region recording records: DevicePixelsInside, shifted by (offsetX, offsetY)
// (COMMON/RNOFFX, RNOFFY), clipped to `screen`, and made even in width and height by dropping
// the last column and row, since the recorder's encoders refuse odd sizes. Empty when nothing
// is left: nothing is to be recorded then.
DeviceRect CaptureRectangle(const LogicalRect& inner, double scale, int offsetX, int offsetY,
                            const DeviceRect& screen);

// The ring of the region frame is 5 logical pixels thick: this many device pixels.
int FrameRingWidth(double scale);

// The frame window around a selection (device pixels): the selection grown by the ring.
DeviceRect FrameAround(const DeviceRect& selection, int ring);
// The selection inside a frame window: the frame shrunk by the ring.
DeviceRect InsideFrame(const DeviceRect& frame, int ring);

// A scheduled task's region text: "left,top,right,bottom" of the selection grown by 10 pixels
// on every side (the form the schedule list stores). The margin is fixed, whatever the ring is
// at the screen's scale, so the text reads back to the same selection at any scale; at scale 1
// it is the frame window grown by 5, as older lists hold it.
std::string ScheduledRegionText(const DeviceRect& selection);
// The selection a scheduled region text stands for (the text's rectangle shrunk by 10 on every
// side). Four decimal integers separated by commas, blanks around them allowed; anything else,
// or a rectangle with nothing inside, is no region.
std::optional<DeviceRect> ParseScheduledRegion(std::string_view text);
