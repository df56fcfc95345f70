#pragma once
// Where a screen recording's pictures come from. The screen feed (ScreenFeed) asks its source for
// one picture per frame interval and does the rest (conversion, timestamps, the recorder's
// stream), so a source only has to hand over the newest picture of its area.
//
// X11FrameSource grabs an X display. PortalFrameSource takes a Wayland session's screen from the
// PipeWire stream of the desktop portal's ScreenCast: it keeps the newest buffer the stream
// delivered and hands it out from Grab(), marked unchanged while no new one came.

#include <cstdint>

namespace engine {

// A picture in memory: 32 bits a pixel, bytes B, G, R, X (the X byte is not read), or R, G, B, X
// where `rgbOrder` says so (some compositors' order, read as it comes rather than swapped first).
struct ScreenPicture {
    const uint8_t* pixels = nullptr;
    int stride = 0;  // bytes from one row to the next
    int width = 0;
    int height = 0;
    // The same pixels as the previous picture: nothing in the area changed, so what was made of
    // that one can be used again.
    bool unchanged = false;
    bool rgbOrder = false;
};

// A part of the screen in device pixels. A width or height of 0: the whole screen.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // The picture of the area as it is now, with the pointer drawn in when the source was asked
    // to. It lives in the source's own buffer, unchanged until the next Grab() or the source's
    // end. Null pixels: the screen can no longer be read. One thread at a time.
    virtual ScreenPicture Grab() = 0;
    // The picture of the last Grab() is no longer read (until the next Grab()): a source whose
    // pictures live in memory it may have to give back holds that back only until then.
    virtual void Done() {}
    // The size every picture has.
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};

}  // namespace engine
