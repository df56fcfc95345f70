#pragma once
// Turns screen pictures (32-bit B, G, R, X, or R, G, B, X) into I420, the planar 4:2:0 YUV that
// H.264 encoders take as it is: Y at full size, then U and V at half width and height, contiguous
// (the layout of rawvideo "yuv420p"). Colours are BT.601 with limited range, what the recorder's
// own conversion of a grabbed screen gives, so a recording looks the same whichever path made it.
//
// The work is done by libyuv's SIMD rows: about 1.5 ms for a 1920x1080 picture, a sixth of what
// the recorder's general-purpose scaler costs for the same conversion. Its chroma is scaled by
// 1/256 where BT.601 has 1/255 and rounded down, which leaves saturated colours up to three steps
// off once decoded; taking the middle of each value's interval back to BT.601's scale puts them
// right (one step up for every value above 128; 128 itself, every neutral colour, stays).
//
// A converted picture lives in pages of its own mapping, so that a picture whose pages were lent
// to a pipe (Fifo::Lend) keeps its bytes for the reader even after the converter is gone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/FrameSource.h"

namespace engine {

class FrameConverter {
  public:
    // Pictures of `width` x `height`; an odd width or height loses its last column or row, as
    // 4:2:0 needs even sizes.
    FrameConverter(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Bytes of one converted picture.
    size_t Size() const { return size_; }

    // Converts the top-left Width() x Height() of `picture`, which must be at least that large.
    // The result stays until the next call. Empty when the picture is too small.
    std::span<const uint8_t> Convert(const ScreenPicture& picture);

  private:
    struct Unmap {
        size_t size;
        void operator()(uint8_t* pages) const;
    };

    int width_;
    int height_;
    size_t size_;
    std::unique_ptr<uint8_t, Unmap> planes_;
};

}  // namespace engine
