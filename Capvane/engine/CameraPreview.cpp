#include "engine/CameraPreview.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "engine/EngineCodes.h"

namespace engine {
namespace {

// How long the preview waits for a picture before it looks at its window again.
constexpr std::chrono::milliseconds kWait{20};

void Fail(std::atomic<int>& lastError, int code) {
    int old = lastError.load();
    while (!lastError.compare_exchange_weak(old, CameraFailure(old, code))) {
    }
}

// SDL's video part starts once and stays for the life of the process: one display connection
// for every preview, instead of a connection (and the display library's per-connection
// allocations) for each. Only one preview thread runs at a time, so the connection is never used
// by two threads at once. True when it runs.
bool StartSdlVideo() {
    static std::mutex mutex;
    static bool started = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (started) return true;
    // The host program handles its own signals; SDL must not install handlers for them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "Could not initialize SDL - %s\n", SDL_GetError());
        return false;
    }
    started = true;
    return true;
}

// SDL objects of the preview thread, released in reverse order of creation.
struct SdlWindowFree {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct SdlRendererFree {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct SdlTextureFree {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
struct SdlWindow {
    std::unique_ptr<SDL_Window, SdlWindowFree> window;
    std::unique_ptr<SDL_Renderer, SdlRendererFree> renderer;
    std::unique_ptr<SDL_Texture, SdlTextureFree> texture;
};

}  // namespace

void CameraPreview::Start(uintptr_t hostWindow, int width, int height, LatestFrame& pictures,
                          std::atomic<int>& lastError) {
    Stop();
    stop_ = false;
    shown_ = 0;
    thread_ = std::thread(&CameraPreview::Run, this, hostWindow, width, height, std::ref(pictures),
                          std::ref(lastError));
}

void CameraPreview::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void CameraPreview::Run(uintptr_t hostWindow, int width, int height, LatestFrame& pictures,
                        std::atomic<int>& lastError) {
    if (hostWindow == 0) return;
    if (!StartSdlVideo()) {
        Fail(lastError, kCameraPreviewStartFailed);
        SDL_TLSCleanup();
        return;
    }
    {
        SdlWindow sdl;
        sdl.window.reset(SDL_CreateWindowFrom(reinterpret_cast<const void*>(hostWindow)));
        SDL_SysWMinfo wm;
        SDL_VERSION(&wm.version);
        Display* display = nullptr;
        if (sdl.window && SDL_GetWindowWMInfo(sdl.window.get(), &wm) &&
            wm.subsystem == SDL_SYSWM_X11)
            display = wm.info.x11.display;
        // Making the renderer moves the keyboard focus into the host window; once the host is
        // gone the focus would be nowhere and the desktop's keys (and global hotkeys) dead.
        // The focus goes back to where the user had it.
        Window focus = None;
        int revert = RevertToParent;
        if (display) XGetInputFocus(display, &focus, &revert);
        // The software renderer draws into any X visual the host happens to have.
        if (sdl.window)
            sdl.renderer.reset(SDL_CreateRenderer(sdl.window.get(), -1, SDL_RENDERER_SOFTWARE));
        if (display) {
            Window now = None;
            int nowRevert = 0;
            XGetInputFocus(display, &now, &nowRevert);
            if (now != focus) XSetInputFocus(display, focus, revert, CurrentTime);
            // SDL does not watch a window it did not create: ask for its size changes on SDL's
            // own connection (the host program's event selection is its own and unchanged).
            XSelectInput(display, wm.info.x11.window, StructureNotifyMask | ExposureMask);
            // A size change between SDL reading the window and the selection above sent no
            // event to us (a host laid out only after it was made: Qt's first 100×30); without
            // this SDL would draw into that first size for good.
            XWindowAttributes host{};
            int sdlW = 0, sdlH = 0;
            SDL_GetWindowSize(sdl.window.get(), &sdlW, &sdlH);
            if (XGetWindowAttributes(display, wm.info.x11.window, &host) &&
                (host.width != sdlW || host.height != sdlH))
                SDL_SetWindowSize(sdl.window.get(), host.width, host.height);
            XFlush(display);
        }
        if (!sdl.window || !sdl.renderer) {
            Fail(lastError, kCameraPreviewWindowFailed);
        } else {
            av::Sws scaler;
            int textureW = 0, textureH = 0;
            uint64_t seen = 0;
            av::Frame yuv;
            while (!stop_) {
                SDL_PumpEvents();
                SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
                av::Frame picture = pictures.Newer(seen, kWait);
                if (!picture) continue;
                // The picture follows the host window's size; until SDL knows it, the
                // size the caller asked for.
                int w = 0, h = 0;
                if (SDL_GetRendererOutputSize(sdl.renderer.get(), &w, &h) != 0 || w <= 1 || h <= 1)
                    w = width, h = height;
                w &= ~1;
                h &= ~1;
                if (w <= 0 || h <= 0) continue;
                if (w != textureW || h != textureH || !sdl.texture) {
                    sdl.texture.reset(SDL_CreateTexture(sdl.renderer.get(), SDL_PIXELFORMAT_IYUV,
                                                        SDL_TEXTUREACCESS_STREAMING, w, h));
                    textureW = w, textureH = h;
                    yuv = av::NewFrame();
                    if (!sdl.texture || !yuv) continue;
                    yuv->format = AV_PIX_FMT_YUV420P;
                    yuv->width = w;
                    yuv->height = h;
                    if (av_frame_get_buffer(yuv.get(), 0) < 0) {
                        yuv.reset();
                        continue;
                    }
                }
                if (!sdl.texture || !yuv) continue;
                SwsContext* cached = sws_getCachedContext(
                    scaler.release(), picture->width, picture->height,
                    static_cast<AVPixelFormat>(picture->format), w, h, AV_PIX_FMT_YUV420P,
                    SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
                scaler.reset(cached);
                if (!scaler || sws_scale(scaler.get(), picture->data, picture->linesize, 0,
                                         picture->height, yuv->data, yuv->linesize) <= 0) {
                    std::fprintf(stderr, "sws_scale 失败\n");
                    continue;
                }
                SDL_UpdateYUVTexture(sdl.texture.get(), nullptr, yuv->data[0], yuv->linesize[0],
                                     yuv->data[1], yuv->linesize[1], yuv->data[2],
                                     yuv->linesize[2]);
                SDL_RenderClear(sdl.renderer.get());
                SDL_RenderCopy(sdl.renderer.get(), sdl.texture.get(), nullptr, nullptr);
                SDL_RenderPresent(sdl.renderer.get());
                ++shown_;
            }
        }
    }
    // SDL keeps per-thread state (its error text) that would outlive this thread.
    SDL_TLSCleanup();
}

}  // namespace engine
