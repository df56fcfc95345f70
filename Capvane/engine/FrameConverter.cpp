#include "engine/FrameConverter.h"

#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <cmath>

namespace engine {

FrameConverter::FrameConverter(int width, int height)
    : width_(width > 0 ? width & ~1 : 0),
      height_(height > 0 ? height & ~1 : 0),
      planes_(static_cast<size_t>(width_) * height_ * 3 / 2) {
    // libyuv's value c stands for the interval [c, c + 1) of (x - 128) * 255 / 256 + 128, x the
    // exact value; its middle, rescaled, is the best guess of x.
    for (int c = 0; c < 256; ++c)
        chroma_[c] = static_cast<uint8_t>(
            std::clamp<long>(std::lround(128 + (c + 0.5 - 128) * 256.0 / 255), 0, 255));
}

const std::vector<uint8_t>& FrameConverter::Convert(const ScreenPicture& picture) {
    if (!picture.pixels || picture.width < width_ || picture.height < height_ || width_ == 0 ||
        height_ == 0)
        return none_;
    uint8_t* y = planes_.data();
    uint8_t* u = y + static_cast<size_t>(width_) * height_;
    uint8_t* v = u + static_cast<size_t>(width_ / 2) * (height_ / 2);
    // libyuv names pixels by their 32-bit value, so its "ARGB" is B, G, R, A in memory.
    if (libyuv::ARGBToI420(picture.pixels, picture.stride, y, width_, u, width_ / 2, v, width_ / 2,
                           width_, height_) != 0)
        return none_;
    for (uint8_t* c = u; c != planes_.data() + planes_.size(); ++c) *c = chroma_[*c];
    return planes_;
}

}  // namespace engine
