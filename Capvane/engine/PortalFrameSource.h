#pragma once
// The screen of a Wayland session: the monitor the user shares through the desktop portal's
// ScreenCast (PortalScreenCast), taken from its PipeWire stream (PipeWireStream). Grab() hands
// out the newest picture the stream delivered, cropped to the area, in the stream's own buffer
// (held until the next Grab, so nothing is copied), and marks it unchanged while
// no new one came: a compositor sends nothing while the screen is still, and the feed still gives
// the recording its frame rate by sending the last picture again.
//
// Opening asks the desktop, which may show its dialog (the user picks the monitor, or says no);
// a restore token from an earlier session lets it skip that.

#include <memory>
#include <string>

#include "engine/FrameSource.h"
#include "engine/PipeWireStream.h"
#include "engine/PortalScreenCast.h"

namespace engine {

class PortalFrameSource : public FrameSource {
  public:
    // PortalScreenCast's results, and:
    enum Result : int {
        kNoPicture = -5,  // the stream ended or gave no picture
        kOutside = -6,    // the area is empty or not wholly on the monitor
    };

    struct Options {
        ScreenArea area;      // on the shared monitor, in its pixels; 0 x 0: all of it
        bool pointer = true;  // the pointer in the pictures
        // In: a token an earlier session gave (empty: ask). Out, when given: the token for the
        // next session, empty when the desktop keeps none.
        std::string* restoreToken = nullptr;
        int firstPictureMs = 10000;  // how long the stream may take to show its first picture
    };

    // nullptr on failure with the reason in `*result`.
    static std::unique_ptr<PortalFrameSource> Open(const Options& options, int* result);

    ScreenPicture Grab() override;
    void Done() override { stream_->Done(); }
    int Width() const override { return area_.width; }
    int Height() const override { return area_.height; }

  private:
    PortalFrameSource() = default;

    std::unique_ptr<PortalScreenCast> cast_;
    std::unique_ptr<PipeWireStream> stream_;
    ScreenArea area_;
    PipeWireStream::Picture lent_;  // the picture the last Grab handed out
    bool grabbed_ = false;
};

// The reason of a PortalFrameSource result in words, for logs.
const char* PortalFrameSourceResultText(int result);

}  // namespace engine
