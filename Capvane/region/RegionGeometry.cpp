#include "region/RegionGeometry.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Edges computed from device positions divided by the scale come back a hair off the integer
// they stand for (150/1.5*1.5); such an edge is that integer, not the next one in.
constexpr double kEdgeSlack = 1e-6;

int CeilEdge(double v) { return static_cast<int>(std::ceil(v - kEdgeSlack)); }
int FloorEdge(double v) { return static_cast<int>(std::floor(v + kEdgeSlack)); }

// What a scheduled region text holds beyond the selection on every side, at any scale (the
// ring at scale 1 and 5 px more, as the lists have always held it).
constexpr int kScheduledMargin = 10;

}  // namespace

DeviceRect DevicePixelsInside(const LogicalRect& inner, double scale) {
    if (!(scale > 0)) scale = 1.0;
    const int left = CeilEdge(inner.x * scale);
    const int top = CeilEdge(inner.y * scale);
    return {left, top, FloorEdge((inner.x + inner.width) * scale) - left,
            FloorEdge((inner.y + inner.height) * scale) - top};
}

DeviceRect CaptureRectangle(const LogicalRect& inner, double scale, int offsetX, int offsetY,
                            const DeviceRect& screen) {
    const DeviceRect device = DevicePixelsInside(inner, scale);
    if (device.Empty()) return {};
    int left = device.x + offsetX;
    int top = device.y + offsetY;
    int right = device.Right() + offsetX;
    int bottom = device.Bottom() + offsetY;
    left = std::max(left, screen.x);
    top = std::max(top, screen.y);
    right = std::min(right, screen.Right());
    bottom = std::min(bottom, screen.Bottom());
    DeviceRect r{left, top, right - left, bottom - top};
    if (r.Empty()) return {};
    r.width &= ~1;
    r.height &= ~1;
    return r.Empty() ? DeviceRect{} : r;
}

int FrameRingWidth(double scale) {
    return std::max(1, static_cast<int>(std::lround(5.0 * (scale > 0 ? scale : 1.0))));
}

DeviceRect FrameAround(const DeviceRect& selection, int ring) {
    return {selection.x - ring, selection.y - ring, selection.width + 2 * ring,
            selection.height + 2 * ring};
}

DeviceRect InsideFrame(const DeviceRect& frame, int ring) {
    return {frame.x + ring, frame.y + ring, frame.width - 2 * ring, frame.height - 2 * ring};
}

std::string ScheduledRegionText(const DeviceRect& selection) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", selection.x - kScheduledMargin,
                  selection.y - kScheduledMargin, selection.Right() + kScheduledMargin,
                  selection.Bottom() + kScheduledMargin);
    return text;
}

std::optional<DeviceRect> ParseScheduledRegion(std::string_view text) {
    int v[4];
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 4; ++i) {
        while (p < end && *p == ' ') ++p;
        const auto [next, ec] = std::from_chars(p, end, v[i]);
        if (ec != std::errc() || next == p) return std::nullopt;
        p = next;
        while (p < end && *p == ' ') ++p;
        if (i < 3) {
            if (p == end || *p != ',') return std::nullopt;
            ++p;
        }
    }
    if (p != end) return std::nullopt;
    // The text's width and height must be ints too: the selection and the frame around it are
    // computed from them, and a text made of extreme numbers would wrap into another rectangle.
    const std::int64_t width = std::int64_t{v[2]} - v[0];
    const std::int64_t height = std::int64_t{v[3]} - v[1];
    if (width > INT_MAX || height > INT_MAX) return std::nullopt;
    if (width <= 2 * kScheduledMargin || height <= 2 * kScheduledMargin) return std::nullopt;
    return DeviceRect{v[0] + kScheduledMargin, v[1] + kScheduledMargin,
                      static_cast<int>(width) - 2 * kScheduledMargin,
                      static_cast<int>(height) - 2 * kScheduledMargin};
}
