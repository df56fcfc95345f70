/*
 * Captures a rectangle of an X screen's root window as 32-bit B, G, R, X pictures. Open() connects
 * and checks the pixel format and the area. When the pointer is wanted, it also asks XFixes for
 * its version. It then tries to attach a System V shared-memory segment to the server, falls back
 * to a private buffer filled by GetImage, and sets up a DAMAGE object on the root last. Grab()
 * fetches the cursor image or makes a plain round trip, drains events through Damaged(), and skips
 * the copy when nothing was drawn and the pointer is unchanged. Each copy goes into shm_ or copy_,
 * so the next Grab() overwrites the previous picture's pixels.
 */
#include "engine/X11FrameSource.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace engine {

namespace {

// The root visual's pixels are 32 bits, B, G, R, X in memory.
bool HasBgrxPixels(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    // LSB-first order stores each 32-bit pixel low byte first, which the mask check below turns
    // into B, G, R, X in memory.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool wide = false;
    // The pixmap format for the root depth sets the bits per pixel: a depth of 24 passes only when
    // the server stores it in 32 bits.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth) wide = f.data->bits_per_pixel == 32;
    if (!wide) return false;
    // Masks 0xff0000, 0xff00 and 0xff place red, green and blue in bytes 2, 1 and 0 of the
    // little-endian value, that is B, G, R in memory.
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual)
                return v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                       v.data->blue_mask == 0xff;
    // The root visual was not among the allowed depths.
    return false;
}

}  // namespace

std::unique_ptr<X11FrameSource> X11FrameSource::Open(const std::string& display, ScreenArea area,
                                                     bool drawPointer, int* result) {
    int ignored;
    // Binding to a local dummy when no pointer is given lets every return path set the result
    // unconditionally.
    int& rc = result ? *result : ignored;
    std::unique_ptr<X11FrameSource> source(new X11FrameSource);
    int screenNumber = 0;
    // An empty name passes nullptr so xcb reads $DISPLAY; the connection is stored before the
    // check so the destructor disconnects it on every early return.
    source->connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    if (xcb_connection_has_error(source->connection_)) {
        rc = kNoDisplay;
        return nullptr;
    }
    const xcb_setup_t* setup = xcb_get_setup(source->connection_);
    auto screens = xcb_setup_roots_iterator(setup);
    // The screen number comes from the display name; a number past the list leaves the iterator
    // exhausted, caught by the check below.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;
    if (!screen) {
        rc = kNoDisplay;
        return nullptr;
    }
    if (!HasBgrxPixels(setup, screen)) {
        rc = kUnsupported;
        return nullptr;
    }
    // A 0x0 area means the whole screen.
    if (area.width == 0 && area.height == 0)
        area = {0, 0, screen->width_in_pixels, screen->height_in_pixels};
    // Example: on a 1920x1080 screen, {1000, 0, 1000, 1080} ends at 2000 > 1920 and is refused.
    if (area.width <= 0 || area.height <= 0 || area.x < 0 || area.y < 0 ||
        area.x + area.width > screen->width_in_pixels ||
        area.y + area.height > screen->height_in_pixels) {
        rc = kOutside;
        return nullptr;
    }
    source->root_ = screen->root;
    source->area_ = area;
    source->drawPointer_ = drawPointer;
    if (drawPointer) {
        // XFixes must be told which version we speak before it answers anything else.
        auto version = xcb_xfixes_query_version_reply(
            source->connection_, xcb_xfixes_query_version(source->connection_, 4, 0), nullptr);
        // A missing reply (no XFixes) leaves cursorImages_ false, and Grab() then draws no
        // pointer.
        source->cursorImages_ = version && version->major_version >= 1;
        std::free(version);
    }
    // Widening to size_t before multiplying keeps large areas from overflowing int: 1920x1080
    // needs 8,294,400 bytes.
    if (!source->AttachShared())
        source->copy_.resize(static_cast<size_t>(area.width) * area.height * 4);
    // Damage tracking is optional: if it cannot be set up, every Grab() copies.
    source->WatchDamage();
    rc = kOk;
    return source;
}

bool X11FrameSource::AttachShared() {
    auto version =
        xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr);
    // No version reply means the server has no MIT-SHM.
    if (!version) return false;
    std::free(version);
    const size_t size = static_cast<size_t>(area_.width) * area_.height * 4;
    // A new private segment, readable and writable by this user only, sized for exactly one
    // picture.
    const int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* memory = ::shmat(id, nullptr, 0);
    // shmat signals failure with (void*)-1, not nullptr; the unused segment is removed.
    if (memory == reinterpret_cast<void*>(-1)) {
        ::shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    segment_ = xcb_generate_id(connection_);
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment_, id, 0));
    // Marked for removal at once: the segment goes when both sides have detached, even if we
    // are killed.
    ::shmctl(id, IPC_RMID, nullptr);
    if (error) {
        // A server on another machine cannot reach our memory.
        std::free(error);
        ::shmdt(memory);
        return false;
    }
    // shm_ is set only on full success, so it also tells Grab(), Shared() and the destructor which
    // buffer is in use.
    shm_ = static_cast<uint8_t*>(memory);
    return true;
}

X11FrameSource::~X11FrameSource() {
    if (damage_) xcb_damage_destroy(connection_, damage_);
    if (shm_) {
        xcb_shm_detach(connection_, segment_);
        // Flushing sends the destroy and detach requests before the local detach and the
        // disconnect.
        xcb_flush(connection_);
        ::shmdt(shm_);
    }
    // This also closes an error connection left by a failed Open().
    if (connection_) xcb_disconnect(connection_);
}

void X11FrameSource::WatchDamage() {
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    // Without the extension, damage_ stays 0 and Damaged() reports every grab as changed.
    if (!damage || !damage->present) return;
    auto version = xcb_damage_query_version_reply(
        connection_, xcb_damage_query_version(connection_, 1, 1), nullptr);
    if (!version) return;
    std::free(version);
    damage_ = xcb_generate_id(connection_);
    // One event when the damage becomes non-empty; Damaged() empties it again.
    xcb_generic_error_t* error = xcb_request_check(
        connection_,
        xcb_damage_create_checked(connection_, damage_, root_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY));
    if (error) {
        std::free(error);
        // Resetting to 0 turns the source back to copying on every grab.
        damage_ = 0;
        return;
    }
    // Notify events arrive as first_event + XCB_DAMAGE_NOTIFY.
    damageEvent_ = damage->first_event;
}

bool X11FrameSource::Damaged() {
    // With no damage object nothing can be known, so the screen always counts as changed.
    if (!damage_) return true;
    bool damaged = false;
    // Drains every queued event without blocking; events other than damage notifications are
    // dropped.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The 0x7f mask clears the bit set on events sent by clients.
        if ((event->response_type & 0x7f) == damageEvent_ + XCB_DAMAGE_NOTIFY) damaged = true;
        std::free(event);
    }
    // Emptied before the copy, so that what is drawn during it counts for the next grab.
    if (damaged) xcb_damage_subtract(connection_, damage_, XCB_NONE, XCB_NONE);
    return damaged;
}

ScreenPicture X11FrameSource::Grab() {
    // Rows are packed: a width of 1280 gives a stride of 5120 bytes.
    const int stride = area_.width * 4;
    // The cursor's reply also brings every event the server sent before it, damage included;
    // without the pointer a round trip of its own does.
    xcb_xfixes_get_cursor_image_reply_t* cursor = nullptr;
    if (drawPointer_ && cursorImages_)
        cursor = xcb_xfixes_get_cursor_image_reply(
            connection_, xcb_xfixes_get_cursor_image(connection_), nullptr);
    else if (damage_)
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    // The pointer counts as moved when its position or its image serial differs from those drawn
    // into the last picture.
    const bool pointerMoved = cursor && (cursor->x != pointerX_ || cursor->y != pointerY_ ||
                                         cursor->cursor_serial != pointerSerial_);
    uint8_t* pixels = shm_ ? shm_ : copy_.data();
    // Reuses the buffer only after a successful grab, so the first call always copies.
    if (!Damaged() && grabbed_ && !pointerMoved) {
        std::free(cursor);
        return {pixels, stride, area_.width, area_.height, true};
    }
    bool ok = false;
    if (shm_) {
        auto reply = xcb_shm_get_image_reply(
            connection_,
            xcb_shm_get_image(connection_, root_, area_.x, area_.y, area_.width, area_.height, ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
            nullptr);
        ok = reply != nullptr;
        std::free(reply);
    } else {
        auto reply =
            xcb_get_image_reply(connection_,
                                xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                              area_.x, area_.y, area_.width, area_.height, ~0u),
                                nullptr);
        if (reply) {
            // Clamped to the buffer so a reply of a different length cannot overrun copy_.
            const size_t size = std::min<size_t>(xcb_get_image_data_length(reply), copy_.size());
            std::memcpy(copy_.data(), xcb_get_image_data(reply), size);
            ok = true;
        }
        std::free(reply);
    }
    if (!ok) {
        std::free(cursor);
        // An empty picture reports the failure; grabbed_ and the stored pointer state are left as
        // they were.
        return {};
    }
    if (cursor) {
        DrawPointer(pixels, stride, cursor);
        // Stored so the next Grab() can tell whether the pointer changed.
        pointerX_ = cursor->x;
        pointerY_ = cursor->y;
        pointerSerial_ = cursor->cursor_serial;
        std::free(cursor);
    }
    grabbed_ = true;
    return {pixels, stride, area_.width, area_.height, false};
}

void X11FrameSource::DrawPointer(uint8_t* pixels, int stride,
                                 const xcb_xfixes_get_cursor_image_reply_t* cursor) {
    const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor);
    // The cursor image's place on the screen, then the part of it inside the area.
    const int left = cursor->x - cursor->xhot, top = cursor->y - cursor->yhot;
    const int x0 = std::max(left, area_.x), y0 = std::max(top, area_.y);
    const int x1 = std::min(left + cursor->width, area_.x + area_.width);
    const int y1 = std::min(top + cursor->height, area_.y + area_.height);
    for (int y = y0; y < y1; ++y) {
        const uint32_t* from = image + static_cast<size_t>(y - top) * cursor->width;
        uint8_t* to = pixels + static_cast<size_t>(y - area_.y) * stride;
        for (int x = x0; x < x1; ++x) {
            const uint32_t p = from[x - left];
            const unsigned alpha = p >> 24;
            // Fully transparent cursor pixels leave the screen pixel untouched.
            if (alpha == 0) continue;
            uint8_t* dot = to + (x - area_.x) * 4;
            // The cursor's colours come premultiplied by its alpha; byte k of the 32-bit value in
            // memory order is the picture's byte k (B, G, R).
            for (int k = 0; k < 3; ++k) {
                const unsigned c = (p >> (8 * k)) & 0xff;
                // Premultiplied over with rounding: alpha 128, cursor 64 and screen 200 give 64 +
                // (200*127 + 127)/255 = 64 + 100 = 164.
                dot[k] = static_cast<uint8_t>(c + (dot[k] * (255 - alpha) + 127) / 255);
            }
        }
    }
}

}  // namespace engine
