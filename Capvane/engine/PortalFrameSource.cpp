/*
 * Turns a portal screen-cast session and its PipeWire stream into a frame source. Open checks
 * PipeWire first, asks the portal for one monitor, opens the stream on the remote and node the
 * session hands over, then checks the requested area against the stream's size. Grab borrows the
 * stream's newest picture into lent_ and points into it at the area's corner. Each picture
 * therefore stays valid only until the next Grab.
 */
#include "engine/PortalFrameSource.h"

namespace engine {

const char* PortalFrameSourceResultText(int result) {
    switch (result) {
        case PortalFrameSource::kNoPicture:
            return "the shared screen's stream gave no picture";
        case PortalFrameSource::kOutside:
            return "the area is not on the shared screen";
        default:
            return PortalResultText(result);
    }
}

std::unique_ptr<PortalFrameSource> PortalFrameSource::Open(const Options& options, int* result) {
    int ignored;
    // rc refers to the caller's result or to a local, so every path below can set it without a
    // null check.
    int& rc = result ? *result : ignored;
    // Asking the user to share a screen that nothing could carry would only end in a failure.
    if (!PipeWireStream::Running()) {
        rc = PortalScreenCast::kNoPipeWire;
        return nullptr;
    }
    PortalScreenCast::Request request;
    request.pointer = options.pointer;
    if (options.restoreToken) request.restoreToken = *options.restoreToken;
    std::unique_ptr<PortalFrameSource> source(new PortalFrameSource);
    source->cast_ = PortalScreenCast::Open(request, &rc);
    // rc already holds the portal's reason, and the unreturned source is destroyed here.
    if (!source->cast_) return nullptr;
    // A token is used once: the one the new session gave replaces it, also by none.
    if (options.restoreToken) *options.restoreToken = source->cast_->RestoreToken();
    int streamRc = PipeWireStream::kOk;
    source->stream_ = PipeWireStream::Open(source->cast_->TakeRemote(), source->cast_->Node(),
                                           options.firstPictureMs, &streamRc);
    if (!source->stream_) {
        // Only a missing PipeWire keeps its own reason; any other stream failure reads as
        // kNoPicture.
        rc = streamRc == PipeWireStream::kNoPipeWire
                 ? static_cast<int>(PortalScreenCast::kNoPipeWire)
                 : static_cast<int>(kNoPicture);
        return nullptr;
    }
    const int width = source->stream_->Width(), height = source->stream_->Height();
    ScreenArea area = options.area;
    // A 0 x 0 area on a 1920 x 1080 stream becomes {0, 0, 1920, 1080}; an area at x 1800 that is
    // 200 wide ends at 2000, past 1920, and is kOutside.
    if (area.width == 0 && area.height == 0) area = {0, 0, width, height};
    if (area.width <= 0 || area.height <= 0 || area.x < 0 || area.y < 0 ||
        area.x + area.width > width || area.y + area.height > height) {
        rc = kOutside;
        return nullptr;
    }
    source->area_ = area;
    rc = PortalScreenCast::kOk;
    return source;
}

ScreenPicture PortalFrameSource::Grab() {
    bool ended = false;
    const bool fresh = stream_->Take(&lent_, &ended);
    // A stream that ended has shown its last picture: the recording ends with it.
    if (ended || !lent_.pixels) return {};
    ScreenPicture picture;
    // Four bytes a pixel: an area at x 10, y 20 with a stride of 7680 starts 20 * 7680 + 40 bytes
    // into the buffer.
    picture.pixels = lent_.pixels + static_cast<size_t>(area_.y) * lent_.stride + area_.x * 4;
    picture.stride = lent_.stride;
    picture.width = area_.width;
    picture.height = area_.height;
    picture.rgbOrder = lent_.rgbOrder;
    // The first picture is never marked unchanged, even when Take calls it not fresh.
    picture.unchanged = grabbed_ && !fresh;
    grabbed_ = true;
    return picture;
}

}  // namespace engine
