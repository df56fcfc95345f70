#include "engine/FrameConverter.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from_argb.h>
#include <sys/mman.h>

namespace engine {

namespace {

constexpr size_t kHugePage = 2 << 20;

// Pages of a mapping of their own for `*size` bytes. Pictures of a huge page or more get whole huge
// pages where the kernel has them (`*size` is rounded up), so that a picture lent to a pipe is
// pinned a huge page at a time rather than 4 KiB at a time.
uint8_t* MapPictureBuffer(size_t* size) {
    const bool huge = *size >= kHugePage;
    if (huge) *size = (*size + kHugePage - 1) / kHugePage * kHugePage;
    const size_t slack = huge ? kHugePage : 0;
    void* mapped =
        ::mmap(nullptr, *size + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* start = static_cast<uint8_t*>(mapped);
    if (!huge) return start;
    auto* pages = start + (kHugePage - reinterpret_cast<uintptr_t>(start) % kHugePage) % kHugePage;
    if (pages > start) ::munmap(start, pages - start);
    if (pages + *size < start + *size + slack)
        ::munmap(pages + *size, start + *size + slack - (pages + *size));
    ::madvise(pages, *size, MADV_HUGEPAGE);
    return pages;
}

}  // namespace

void FrameConverter::Unmap::operator()(uint8_t* pages) const { ::munmap(pages, size); }

FrameConverter::FrameConverter(int width, int height)
    : width_(width > 0 ? width & ~1 : 0),
      height_(height > 0 ? height & ~1 : 0),
      size_(static_cast<size_t>(width_) * height_ * 3 / 2),
      planes_(nullptr, Unmap{size_}) {
    if (size_ == 0) return;
    size_t mapped = size_;
    if (uint8_t* pages = MapPictureBuffer(&mapped)) planes_ = {pages, Unmap{mapped}};
}

std::span<const uint8_t> FrameConverter::Convert(const ScreenPicture& picture) {
    if (!planes_ || !picture.pixels || picture.width < width_ || picture.height < height_)
        return {};
    uint8_t* y = planes_.get();
    uint8_t* u = y + static_cast<size_t>(width_) * height_;
    uint8_t* v = u + static_cast<size_t>(width_ / 2) * (height_ / 2);
    uint8_t* end = y + size_;
    // libyuv names pixels by their 32-bit value, so its "ARGB" is B, G, R, A in memory and its
    // "ABGR" R, G, B, A.
    const auto convert = picture.rgbOrder ? libyuv::ABGRToI420 : libyuv::ARGBToI420;
    if (convert(picture.pixels, picture.stride, y, width_, u, width_ / 2, v, width_ / 2, width_,
                height_) != 0)
        return {};
    // libyuv's value c stands for the interval [c, c + 1) of (x - 128) * 255 / 256 + 128, x the
    // exact value; the middle of that interval, rescaled and rounded, is c + 1 above 128. At 128
    // the interval splits evenly, and its start is what every neutral colour (grey, black,
    // white) has exactly: one step up there would give all of them a magenta cast.
    for (uint8_t* c = u; c != end; ++c) *c = static_cast<uint8_t>(*c + (*c > 128 && *c < 255));
    return {planes_.get(), size_};
}

}  // namespace engine
