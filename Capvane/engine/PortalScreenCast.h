#pragma once
// A ScreenCast session of the desktop portal (org.freedesktop.portal.ScreenCast), the way a
// Wayland desktop lends its screen: CreateSession, SelectSources (one monitor), Start (where the
// desktop asks the user, unless a kept restore token lets it skip that), OpenPipeWireRemote.
// What comes out is a PipeWire remote and the node of the chosen monitor (PipeWireStream).
//
// D-Bus is spoken through sd-bus (libsystemd): a small C library with blocking calls and a
// loop we run ourselves, which suits the engine's threads and keeps Qt and GLib out of it.
//
// The session lives as long as this object and its bus connection: the portal closes it when
// either goes, and the desktop then ends the stream. One thread at a time.

#include <functional>
#include <memory>
#include <string>

#include "platform/UniqueFd.h"

struct sd_bus;
struct sd_bus_message;

namespace engine {

class PortalScreenCast {
  public:
    enum Result : int {
        kOk = 0,
        kNoPortal = -1,      // no session bus, no portal, or a portal without ScreenCast
        kCancelled = -2,     // the user said no in the desktop's dialog
        kPortalFailed = -3,  // the portal refused or failed otherwise
        kNoPipeWire = -4,    // the portal has no PipeWire to hand out (PipeWire not running)
    };

    struct Request {
        bool pointer = true;  // the pointer in the pictures, else hidden
        // A token a previous session gave: the desktop may then share the same monitor without
        // asking. Empty: ask.
        std::string restoreToken;
    };

    // Opens a session and asks for one monitor; blocks while the desktop's dialog is up. nullptr
    // on failure with the reason in `*result`.
    static std::unique_ptr<PortalScreenCast> Open(const Request& request, int* result);
    ~PortalScreenCast();  // closes the session
    PortalScreenCast(const PortalScreenCast&) = delete;
    PortalScreenCast& operator=(const PortalScreenCast&) = delete;

    // The PipeWire remote that shows the shared monitor (once; later calls give an invalid fd).
    platform::UniqueFd TakeRemote() { return std::move(remote_); }
    uint32_t Node() const { return node_; }
    int Width() const { return width_; }  // as the portal said, 0 when it did not
    int Height() const { return height_; }
    // The token to keep for the next session (empty where the portal gives none: a portal
    // older than version 4, or a desktop that would not persist the choice).
    const std::string& RestoreToken() const { return restoreToken_; }
    // The portal's ScreenCast version.
    unsigned Version() const { return version_; }

    // A request's Response: its code and results (public for the signal's handler).
    struct Answer;

  private:
    using Append = std::function<int(sd_bus_message*)>;

    PortalScreenCast() = default;
    // The steps of a share, each kOk or the reason it ends there.
    int Begin(const Request& request);
    // The session bus, the portal's version and cursor modes, our name in request paths.
    int Connect(unsigned* cursorModes);
    // Calls `method` with the arguments `append` adds (its options container left open for the
    // handle token) and waits for the request's Response.
    int Call(const char* method, const Append& append, Answer* answer);
    int CreateSession();
    int SelectSources(const Request& request, unsigned cursorModes);
    // Start: the shared monitor's node and size, and the token to keep.
    int StartCast();
    void ReadStreams(sd_bus_message* results);
    int OpenRemote();

    sd_bus* bus_ = nullptr;
    std::string session_;  // the session's object path
    unsigned version_ = 0;
    platform::UniqueFd remote_;
    uint32_t node_ = 0;
    int width_ = 0, height_ = 0;
    std::string restoreToken_;
    std::string sender_;  // our unique name as request paths spell it
};

// The reason of a PortalScreenCast result in words, for logs.
const char* PortalResultText(int result);

}  // namespace engine
