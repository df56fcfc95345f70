/*
 * Implements the camera recorder. Open picks a capture size, opens the device through DeviceInput
 * and starts two threads: a capture thread that reads packets into packets_, and a decoder thread
 * that turns them into pictures. Each picture goes to latest_, which the preview reads, and while
 * feeding_ is set it also goes to pictures_, which a CameraRecording drains into its file. The
 * decoder's geometry is copied at open, so StartRecording can hand it to the recording without
 * touching the decoder. The threads and the preview report failures into lastError_ through
 * CameraFailure. Close ends the recording first, then closes the queues, stops the preview and
 * joins the threads before it closes the input.
 */
#include "engine/CameraRecorder.h"

#include <fstream>
#include <sstream>

#include "engine/EngineCodes.h"
#include "engine/RecordingSetting.h"
#include "platform/Paths.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// The size the original opens cameras at when they offer it.
constexpr const char* kPreferredSize = "1280x720";

// Only a /dev/ path gets its option listing checked for the preferred size. For example
// "/dev/video0" matches; rfind at position 0 tests the prefix alone.
bool IsV4l2Node(const std::string& name) { return name.rfind("/dev/", 0) == 0; }

// The camera's formats, as the option listing file in the program home says.
std::string OptionListing(const std::string& device) {
    // The listing goes through a file in the program home, and each call overwrites it. The inner
    // scope closes the writer before the reader opens, so the reader sees the whole text.
    const std::string file = platform::ProgramHomeFile(DeviceInput::kOptionListingFile);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << DeviceInput::ListOptions(device);
    }
    // A file that cannot be read gives an empty string, so the preferred size is not found and the
    // device opens with an empty size.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

CameraRecorder::CameraRecorder() = default;

CameraRecorder::~CameraRecorder() { Close(); }

// Merges code into lastError_ with a compare-exchange loop, so the capture thread, the decoder
// thread and the preview can report at the same moment without one report overwriting another.
// CameraFailure decides how the old and new codes combine.
void CameraRecorder::Fail(int code) {
    int old = lastError_.load();
    while (!lastError_.compare_exchange_weak(old, CameraFailure(old, code))) {
    }
}

int CameraRecorder::Open(uintptr_t hostWindow, const std::string& device, int width, int height) {
    // Cleared before any check, so even a refused open reports only its own cause.
    lastError_ = 0;
    if (device.empty()) return kCameraNoName;
    if (open_) return kCameraAlreadyOpen;
    std::string size;
    // An empty size leaves the choice to the input. A V4L2 camera whose listing mentions the
    // preferred size gets that size; any other device also gets an empty size.
    if (device == RecordingSetting::kScreenDeviceName) {
        size.clear();  // the whole X screen
    } else if (IsV4l2Node(device) &&
               OptionListing(device).find(kPreferredSize) != std::string::npos) {
        size = kPreferredSize;
    }
    int avError = 0;
    // Each failing stage maps to its own EngineCode. lastError_ keeps the library's result for the
    // stages that produce one; NoStream has none. On failure open_ stays false and no thread is
    // started.
    switch (input_.Open(device, DeviceInput::Kind::Video, size, avError)) {
        case DeviceInput::Stage::Ok:
            break;
        case DeviceInput::Stage::OpenFailed:
            lastError_ = avError;
            return kCameraOpenFailed;
        case DeviceInput::Stage::InfoFailed:
            lastError_ = avError;
            return kCameraStreamInfoFailed;
        case DeviceInput::Stage::NoStream:
            return kCameraNoVideoStream;
        case DeviceInput::Stage::DecoderFailed:
            lastError_ = avError;
            return kCameraDecoderFailed;
    }
    // Copied now because, once the threads start, the decoder belongs to the decoder thread;
    // StartRecording reads only these copies.
    const AVCodecContext* decoder = input_.Decoder();
    cameraWidth_ = decoder->width;
    cameraHeight_ = decoder->height;
    cameraFormat_ = decoder->pix_fmt;
    cameraAspect_ = decoder->sample_aspect_ratio;
    open_ = true;
    // A previous Close left stop_ set, and without this reset both threads would end at once. The
    // queues are reopened so neither thread starts out seeing an ended queue.
    stop_ = false;
    feeding_ = false;
    packets_.Reopen();
    pictures_.Reopen();
    capturing_ = decoding_ = true;
    capture_ = std::thread(&CameraRecorder::CaptureLoop, this);
    decoder_ = std::thread(&CameraRecorder::DecodeLoop, this);
    // The preview reads latest_, never the queue, so it can never hold back the decoder. It shares
    // lastError_ for its own failures.
    preview_.Start(hostWindow, width, height, latest_, lastError_);
    return kOk;
}

// Reads until stop_ is set, a read fails or the queue refuses a packet. EAGAIN (no packet yet) is
// retried every 2 ms. stop_ is also passed to Read.
void CameraRecorder::CaptureLoop() {
    for (;;) {
        av::Packet packet = av::NewPacket();
        if (!packet) break;
        int rc;
        while ((rc = input_.Read(packet.get(), stop_)) == AVERROR(EAGAIN) && !stop_)
            std::this_thread::sleep_for(2ms);
        if (stop_) break;
        if (rc < 0) {
            Fail(kCameraReadFailed);
            break;
        }
        // Push fails once the queue is closed, either by the decoder ending or by Close. The
        // capture then ends without reporting an error.
        if (!packets_.Push(std::move(packet))) break;
    }
    // Cleared before the queue closes, so IsCameraAlive turns false from here on. The close lets
    // the decoder empty the queue and then see it ended.
    capturing_ = false;
    packets_.Close();  // the decoder finishes what was read
}

// Pops with a 20 ms wait so stop_ is checked regularly, and ends once the queue is closed and
// empty. While feeding_ is set, each picture is also pushed to pictures_ as a new reference; this
// lets the decoder's own frame be unreffed and reused at once.
void CameraRecorder::DecodeLoop() {
    AVCodecContext* decoder = input_.Decoder();
    av::Frame frame = av::NewFrame();
    bool failed = !frame;
    while (!failed && !stop_) {
        std::optional<av::Packet> packet = packets_.Pop(20ms);
        if (!packet) {
            if (packets_.Ended()) break;
            continue;
        }
        const int sent = avcodec_send_packet(decoder, packet->get());
        // EAGAIN is not counted as a failure; the loop goes on to read out the frames the decoder
        // already holds.
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            Fail(kCameraDecodeFailed);
            failed = true;
            break;
        }
        while (avcodec_receive_frame(decoder, frame.get()) == 0) {
            // This time becomes the picture's pts, which the recording's clock turns into media
            // time and checks against its pauses.
            frame->pts = frame->best_effort_timestamp;
            latest_.Publish(frame.get());
            if (feeding_) {
                // Waits while the encoder is behind: its queue is closed at the end.
                av::Frame ref = av::Ref(frame.get());
                if (ref) pictures_.Push(std::move(ref));
            }
            av_frame_unref(frame.get());
        }
    }
    decoding_ = false;
    packets_.Close();  // a capture waiting for room gives up
}

// Only stored; StartRecording copies these into the setup. Close clears watermarkSet_, so after
// each open SetWatermark must be called again before recording. A null text is stored as empty.
void CameraRecorder::SetWatermark(int kind, int position, const char* text) {
    watermarkKind_ = kind;
    watermarkPosition_ = position;
    watermarkText_ = text ? text : "";
    watermarkSet_ = true;
}

int CameraRecorder::StartRecording(const std::string& path, int width, int height, bool system,
                                   const std::string& microphone) {
    // The watermark check comes before the open check, so a closed recorder with no watermark set
    // reports kCameraNoWatermarkSet.
    if (!watermarkSet_) return kCameraNoWatermarkSet;
    if (!open_) return kCameraNotOpen;
    if (recording_) StopRecording();
    CameraRecordingSetup setup;
    setup.path = path;
    setup.width = width;
    setup.height = height;
    setup.system = system;
    setup.microphone = microphone;
    setup.watermarkKind = watermarkKind_;
    setup.watermarkPosition = watermarkPosition_;
    setup.watermarkText = watermarkText_;
    setup.cameraWidth = cameraWidth_;
    setup.cameraHeight = cameraHeight_;
    setup.cameraFormat = cameraFormat_;
    setup.cameraAspect = cameraAspect_;

    // The queue is reopened so the new recording starts from an open, empty queue. feeding_ is set
    // only after Start succeeds.
    pictures_.Reopen();
    auto recording = std::make_unique<CameraRecording>(pictures_);
    // On failure the local recording is destroyed here, and recording_ stays empty.
    if (int rc = recording->Start(setup); rc < 0) return rc;  // its destructor frees the rest
    recording_ = std::move(recording);
    feeding_ = true;
    return kOk;
}

int CameraRecorder::Pause(bool paused) {
    if (recording_) recording_->SetPaused(paused);
    return kOk;
}

// The order matters. Clearing feeding_ stops new pushes. Closing pictures_ wakes a decoder waiting
// for room and lets the video loop end once the queue is drained. Finish then joins the
// recording's threads and writes the file's end. The queue is reopened for the next recording.
int CameraRecorder::StopRecording() {
    feeding_ = false;
    pictures_.Close();
    if (recording_) recording_->Finish();
    recording_.reset();
    pictures_.Reopen();
    return kOk;
}

// Also runs from the destructor and on a recorder that was never opened; then no thread is
// joinable and the joins are skipped. The preview is stopped before the joins. latest_ is cleared
// so a later preview starts with no old picture, and the input is closed only after both threads
// that use it are joined.
int CameraRecorder::Close() {
    watermarkSet_ = false;
    if (recording_) StopRecording();
    stop_ = true;
    feeding_ = false;
    packets_.Close();
    pictures_.Close();
    preview_.Stop();
    if (capture_.joinable()) capture_.join();
    if (decoder_.joinable()) decoder_.join();
    latest_.Clear();
    packets_.Reopen();
    pictures_.Reopen();
    input_.Close();
    open_ = false;
    capturing_ = decoding_ = false;
    return kOk;
}

// Each call of the factory makes a new, independent recorder.
CameraFactory CameraRecorderFactory() {
    return [] { return std::make_unique<CameraRecorder>(); };
}

}  // namespace engine
