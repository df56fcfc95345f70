#pragma once
// The pictures of an X display, as x11grab takes them: each Grab() copies the area through a
// shared-memory segment (MIT-SHM; a plain GetImage where the server has none, such as a remote
// display) and draws the pointer in as the XFixes cursor image gives it. The server copies into
// the segment, so a grab costs this process next to nothing. Where the server has the DAMAGE
// extension, a screen on which nothing was drawn and the pointer did not change since the last
// grab is not copied again: the picture comes back marked unchanged.
//
// Only 32-bit pixels (depth 24 or 32 in B, G, R, X order), what every display of this decade
// runs; Open() refuses the rest so that the caller can record the display another way.

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/FrameSource.h"

namespace engine {

class X11FrameSource : public FrameSource {
  public:
    enum Result : int {
        kOk = 0,
        kNoDisplay = -1,    // the display cannot be reached
        kUnsupported = -2,  // its pixels are not 32-bit B, G, R, X
        kOutside = -3,      // the area is empty or not wholly on the screen
    };

    // `display` as in $DISPLAY (empty: $DISPLAY itself). nullptr on failure with the reason in
    // `*result` (when given).
    static std::unique_ptr<X11FrameSource> Open(const std::string& display, ScreenArea area,
                                                bool drawPointer, int* result = nullptr);
    ~X11FrameSource() override;
    X11FrameSource(const X11FrameSource&) = delete;
    X11FrameSource& operator=(const X11FrameSource&) = delete;

    ScreenPicture Grab() override;
    int Width() const override { return area_.width; }
    int Height() const override { return area_.height; }
    // The screen is copied through shared memory.
    bool Shared() const { return shm_ != nullptr; }

  private:
    X11FrameSource() = default;
    bool AttachShared();
    void WatchDamage();
    bool Damaged();
    void DrawPointer(uint8_t* pixels, int stride,
                     const xcb_xfixes_get_cursor_image_reply_t* cursor);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    ScreenArea area_;
    bool drawPointer_ = false;
    bool cursorImages_ = false;  // the server has XFixes cursor images
    uint32_t segment_ = 0;
    uint8_t* shm_ = nullptr;
    std::vector<uint8_t> copy_;  // the picture when there is no shared memory
    uint32_t damage_ = 0;        // the DAMAGE object on the root window, 0 without one
    uint8_t damageEvent_ = 0;    // the extension's first event code
    bool grabbed_ = false;       // a picture was taken
    // The pointer drawn into the last picture: where, and which cursor image.
    int16_t pointerX_ = 0, pointerY_ = 0;
    uint32_t pointerSerial_ = 0;
};

}  // namespace engine
