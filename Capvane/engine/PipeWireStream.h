#pragma once
// A video stream from a PipeWire node, as a ScreenCast portal hands it out: connects to the
// remote it was given, asks for 32-bit pictures (BGRx, BGRA or RGBx/RGBA) in memory it can map
// (SHM/memfd or plain memory; DMA-BUF is not asked for), and lends the newest picture to
// whoever asks (Take) in the buffer it came in: a picture is read where PipeWire mapped it, never
// copied. At most two buffers are kept from the node: the one lent out and the newest delivered
// since; every other goes back at once, so the node always has buffers to draw into.
//
// PipeWire's own thread delivers the pictures; Take and everything else are for one other thread.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/UniqueFd.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_registry;
struct pw_stream;
struct pw_buffer;

namespace engine {

class PipeWireStream {
  public:
    enum Result : int {
        kOk = 0,
        kNoPipeWire = -1,  // the remote cannot be reached
        kNoPicture = -2,   // the stream ended or gave no picture in time
    };

    // Connects to node `node` on `remote` and waits (up to `waitMs`) for its first picture.
    // nullptr on failure with the reason in `*result`.
    static std::unique_ptr<PipeWireStream> Open(platform::UniqueFd remote, uint32_t node,
                                                int waitMs, int* result);
    // Whether a PipeWire daemon answers where this process's own clients look for one
    // (PIPEWIRE_REMOTE, PIPEWIRE_RUNTIME_DIR, XDG_RUNTIME_DIR). The portal's remote is that
    // daemon's, so without it no screen can be shared: asked before the desktop's dialog.
    static bool Running();
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }

    // A picture lent by the stream: at least Width() x Height() pixels, rows `stride` bytes
    // apart, bytes R, G, B, X when `rgbOrder`, else B, G, R, X.
    struct Picture {
        const uint8_t* pixels = nullptr;
        int stride = 0;
        bool rgbOrder = false;
    };
    // Lends the newest picture delivered since the last call in `*picture` and gives the one lent
    // before back to the stream: true when there was one; else `*picture`, the one lent before,
    // stays valid. A lent picture stays as it is until the next call or the stream's end.
    // `*ended` tells whether the stream has ended: it failed, or its node went (the desktop
    // stopped sharing, the monitor went; a stream whose node is gone is merely paused by
    // PipeWire, so the node is watched).
    bool Take(Picture* picture, bool* ended);
    // The picture of the last Take is no longer read. Until then a buffer PipeWire takes back
    // (the node went, or its format changed) waits, and is copied before it goes, so the lent
    // picture stays readable until the next Take.
    void Done();

  private:
    struct Listener;
    // A buffer the node delivered, as it was described then.
    struct Delivered {
        pw_buffer* buffer = nullptr;
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        int stride = 0, width = 0, height = 0;
        bool rgbOrder = false;
    };
    PipeWireStream() = default;
    void OnPicture(const Delivered& picture);  // PipeWire's thread
    void OnEnded();
    void OnRemoved(pw_buffer* buffer);  // PipeWire's thread
    // The picture to lend for `held_`: its own pixels, or a padded copy where the node sent a
    // smaller picture than the first.
    Picture Lend();

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;  // tells when the shared node goes
    pw_stream* stream_ = nullptr;
    std::unique_ptr<Listener> listener_;

    // Set on PipeWire's thread with the first picture, read after it: the size every picture
    // is lent at (the recorder's stream cannot change it).
    int width_ = 0, height_ = 0;

    // Guarded by the thread loop's lock, which PipeWire's thread holds while it calls us.
    Delivered ready_;              // the newest picture, not yet lent
    Delivered held_;               // the picture lent by the last Take
    std::vector<uint8_t> padded_;  // a smaller picture padded to the first one's size
    std::vector<uint8_t> kept_;    // the lent picture, once PipeWire took its buffer back

    std::mutex mutex_;
    std::condition_variable arrived_;
    bool delivered_ = false;  // guarded by mutex_: a picture came
    bool ended_ = false;      // guarded by mutex_
    bool reading_ = false;    // guarded by mutex_: the lent picture is being read
};

}  // namespace engine
