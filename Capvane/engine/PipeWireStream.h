#pragma once
// A video stream from a PipeWire node, as a ScreenCast portal hands it out: connects to the
// remote it was given, asks for 32-bit pictures (BGRx, BGRA or RGBx/RGBA) in memory it can map
// (SHM/memfd or plain memory; DMA-BUF is not asked for), and keeps the newest picture, in
// B, G, R, X order, for whoever asks (Take).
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

    // Swaps the newest picture delivered since the last call into `picture` (Width() x Height(),
    // rows of Width() * 4 bytes): true when there was one. `*ended` tells whether the stream has
    // ended: it failed, or its node went (the desktop stopped sharing, the monitor went; a
    // stream whose node is gone is merely paused by PipeWire, so the node is watched).
    bool Take(std::vector<uint8_t>* picture, bool* ended);

  private:
    struct Listener;
    PipeWireStream() = default;
    void OnFormat(int width, int height, bool rgbOrder);
    void OnPicture(const uint8_t* data, int stride, uint32_t size);
    void OnEnded();

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;  // tells when the shared node goes
    pw_stream* stream_ = nullptr;
    std::unique_ptr<Listener> listener_;

    // Set on PipeWire's thread before the first picture, read after it.
    int width_ = 0, height_ = 0;
    bool rgbOrder_ = false;  // R, G, B, X in memory: swapped while copied

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<uint8_t> newest_;   // guarded by mutex_
    bool fresh_ = false;            // guarded by mutex_
    bool ended_ = false;            // guarded by mutex_
    std::vector<uint8_t> filling_;  // PipeWire's thread only
};

}  // namespace engine
