/*
 * Runs the camera verb. It picks a camera, opens it in the engine with OpenRecodeWindow and adds
 * the watermark, then starts the camera recorder. It then checks the camera and standard input
 * every 20 ms until the deadline, a quit key, end of input or a lost camera. Teardown reads the
 * recorded seconds first, then closes the recorder and then the window. It prints the seconds even
 * when the camera was lost.
 */
#include "CameraCommand.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "ConsoleKeys.h"
#include "engine/EngineCodes.h"

namespace {

using probex::Key;
using probex::ReadKey;

// Prints the engine code with its description to standard error and gives exit status 1 whatever
// the code.
int Failure(int code) {
    std::cerr << code << " (" << engine::DescribeEngineCode(code) << ")\n";
    return 1;
}

}  // namespace

int RunCamera(engine::RecordingSetting& rec, const probex::ProbexOptions& o) {
    std::string camera = o.camera;
    // Without --camera, the first device the backend lists as Video is used; audio devices are
    // skipped.
    if (camera.empty()) {
        for (const auto& d : rec.Devices())
            if (d.kind == engine::DeviceKind::Video) {
                camera = d.name;
                break;
            }
    }
    if (camera.empty()) {
        std::cerr << "Probex: no camera (name one with --camera)\n";
        return 1;
    }
    // Only a negative result counts as failure.
    if (int rc = rec.OpenRecodeWindow(0, camera.c_str(), 320, 240); rc < 0) return Failure(rc);
    // The watermark text or picture path is passed only when a kind is set; otherwise null is
    // passed.
    rec.AddWatermarkInCamera(o.watermarkKind, o.corner,
                             o.watermarkKind ? o.watermark.c_str() : nullptr);
    // Sound sources are requested only by whether --system or --mic was given; their levels are
    // not passed here.
    if (int rc =
            rec.StartRecordCamera(o.output.c_str(), o.width, o.height, o.systemLevel.has_value(),
                                  o.microphoneLevel.has_value(), 0, 0);
        rc < 0) {
        // The window opened above is closed before reporting, since no recording began.
        rec.CloseCameraWindow();
        return Failure(rc);
    }

    using Clock = std::chrono::steady_clock;
    // Without --seconds the deadline is time_point::max(), so only a key, a lost camera or end of
    // input can end the loop.
    const auto deadline = o.seconds ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(*o.seconds))
                                    : Clock::time_point::max();
    bool input = true, paused = false;
    int lost = 0;
    while (Clock::now() < deadline) {
        if (!rec.IsCameraAlive()) {
            // Kept so the exit status can report why the camera stopped.
            lost = rec.CameraLastError();
            break;
        }
        // Once standard input has ended it is no longer polled; the 20 ms sleep keeps the loop
        // from spinning.
        const Key key = input ? ReadKey(20) : (::usleep(20000), Key::None);
        // End of input stops only a recording with no time limit; with --seconds the recording
        // runs on to the deadline.
        if (key == Key::Quit || (key == Key::Eof && !o.seconds)) break;
        if (key == Key::Eof) input = false;
        if (key == Key::Pause) {
            paused = !paused;
            rec.PauseRecordCamera(paused);
            std::cerr << (paused ? "paused" : "recording") << std::endl;
        }
    }
    const double seconds = rec.CameraRecordedSeconds();
    rec.CloseRecordCamera();
    rec.CloseCameraWindow();
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    std::cout << text << "\n";
    // Only a negative last error is a failure; a camera that died with 0 still exits with status
    // 0.
    if (lost < 0) {
        std::cerr << "the camera stopped delivering pictures\n";
        return Failure(lost);
    }
    return 0;
}
