/*
 * Captures the system sound into a FIFO and reads it back in whole frames. Prepare makes the FIFO,
 * opens its read end, opens the writer and hands the FIFO to a started SoundCapture. Read polls,
 * puts any held-back partial frame first and keeps the new remainder in tail_. Stop ends the
 * capture before closing the reader.
 */
#include "engine/LoopbackSource.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "platform/Fifo.h"
#include "platform/Paths.h"

namespace engine {
namespace {
constexpr int kOpenWriterTimeoutMs = 2000;
}

int LoopbackSource::Prepare() {
    Stop();
    platform::Fifo fifo;
    if (fifo.Create(platform::ProcessRuntimeDir() + "-camera") != 0) return -1;
    // Opened non-blocking, so this open returns at once even though no writer exists yet.
    reader_ = ::open(fifo.Path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ < 0) return -1;
    if (fifo.OpenWriter(kOpenWriterTimeoutMs) != 0) {
        Stop();
        return -1;
    }
    capture_ = std::make_unique<SoundCapture>(std::string(), kRate, kChannels);
    if (capture_->Prepare() != SoundCapture::kOk) {
        Stop();
        return -1;
    }
    // The FIFO goes to the capture, which removes it when it stops; our end stays open.
    capture_->Start(std::move(fifo));
    partial_ = 0;
    return 0;
}

size_t LoopbackSource::Read(char* data, size_t max, int timeoutMs) {
    if (reader_ < 0 || max < kFrameBytes) return 0;
    pollfd pfd{reader_, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0 || !(pfd.revents & POLLIN)) return 0;
    std::memcpy(data, tail_, partial_);
    const ssize_t n = ::read(reader_, data + partial_, max - partial_);
    if (n <= 0) return 0;
    const size_t total = partial_ + static_cast<size_t>(n);
    // With 4-byte frames, 2 held bytes plus 11 read make 13: 12 are returned and 1 is kept for the
    // next call.
    const size_t whole = total / kFrameBytes * kFrameBytes;
    partial_ = total - whole;
    std::memcpy(tail_, data + whole, partial_);
    return whole;
}

void LoopbackSource::Stop() {
    if (capture_) capture_->Stop();
    capture_.reset();
    if (reader_ >= 0) ::close(reader_);
    reader_ = -1;
    partial_ = 0;
}

}  // namespace engine
