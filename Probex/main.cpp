// Probex drives the capture engine from a terminal, without windows.
//   Probex devices            the devices the engine sees, one per line: kind, tab, name
//   Probex command ...        the recorder command string the engine assembles (never run)
//   Probex record ...         records; on standard input "p" pauses and resumes, "q" stops;
//                             prints the recorded seconds
//   Probex camera ...         records a camera in process, the same way

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "CameraCommand.h"
#include "ConsoleKeys.h"
#include "ProbexOptions.h"
#include "Tessel/ProgramInfo.h"
#include "engine/AvDeviceBackend.h"
#include "engine/CRunSoftwareUtil.h"
#include "engine/DeviceBackend.h"
#include "engine/EngineCodes.h"
#include "engine/RecordingSetting.h"
#include "engine/RecordingWriter.h"
#include "engine/ScreenRecording.h"
#include "platform/Paths.h"

namespace {

using probex::Key;
using probex::ReadKey;

using probex::ProbexOptions;

// Usage errors print the message and the synopsis and give exit status 2, which sets them apart
// from engine failures (1).
int Usage(const std::string& error) {
    std::cerr << "Probex: " << error << "\n" << probex::ProbexUsage();
    return 2;
}

// Handed to AnswerInfoOptions, which answers -h/--help and --version before any parsing.
std::string Help() {
    return std::string(
               "Probex drives Capvane's capture engine from a terminal, without windows.\n\n") +
           probex::ProbexUsage() +
           "\n"
           "  devices   list the cameras and microphones the engine sees: kind, tab, name\n"
           "  command   print the recorder command string the engine assembles (never run)\n"
           "  record    record the screen and sound; \"p\" on standard input pauses and resumes,\n"
           "            \"q\" stops; prints the recorded seconds\n"
           "  camera    record a camera in process the same way\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "      --version  print the version and exit\n"
           "\n"
           "Exit status: 0; 1 with the engine's negative code on standard error; 2 with a usage\n"
           "error. The program home ($CAPVANE_HOME, default ~/.config/Capvane) receives the\n"
           "engine's logs.\n";
}

// Prints only the engine's negative code; the exit status is 1.
int EngineFailure(int code) {
    std::cerr << code << "\n";
    return 1;
}

// Without --device-listing, devices come from the live backend, which logs to the program home.
// With a listing, the whole file is read as bytes and handed to ListingDeviceBackend, so devices
// and command can run against a fixed listing. An unopenable file gives null plus the error, which
// main reports as a usage error.
std::unique_ptr<engine::DeviceBackend> MakeBackend(const ProbexOptions& o, std::string& error) {
    if (o.deviceListing.empty())
        return std::make_unique<engine::AvDeviceBackend>(
            platform::ProgramHomeFile("LogDevice.txt"));
    std::ifstream in(o.deviceListing, std::ios::binary);
    if (!in) {
        error = "cannot read device listing '" + o.deviceListing + "'";
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return std::make_unique<engine::ListingDeviceBackend>(text.str());
}

// The calls the main window makes for one recording, in its order.
int Prepare(engine::RecordingSetting& rec, const ProbexOptions& o, bool& haveVideo,
            bool& haveVoice) {
    // Only audio mode has no video; it adds no screen input, so rc stays kOk.
    haveVideo = o.mode != "audio";
    int rc = engine::kOk;
    if (o.mode == "game")
        rc = rec.AddGanmeModeInput(o.mouse, o.quality, o.fps, o.width, o.height);
    else if (o.mode == "full")
        rc = rec.AddFullDisplayerInput(o.mouse, o.quality, o.fps, o.width, o.height);
    else if (o.mode == "region")
        rc = rec.AddRegionDisplayerInput(o.mouse, o.quality, o.fps, o.width, o.height, o.regionX,
                                         o.regionY, o.regionWidth, o.regionHeight);
    // A failed screen input stops the sequence before sound or watermark is added.
    if (rc < 0) return rc;

    const bool system = o.systemLevel.has_value(), microphone = o.microphoneLevel.has_value();
    // Sound is wanted when either level was given.
    haveVoice = system || microphone;
    if (haveVoice) {
        // Levels are passed inverted: --system 80 becomes 20. An absent level becomes 100, but its
        // source is passed as false.
        rc = rec.AddVoiceInput(system, microphone, 100 - o.systemLevel.value_or(0),
                               100 - o.microphoneLevel.value_or(0));
        if (rc < 0) return rc;
    }
    // The watermark's result becomes Prepare's result.
    return rec.AddWatermark(o.watermarkKind, o.corner,
                            o.watermarkKind ? o.watermark.c_str() : nullptr);
}

int RunDevices(engine::RecordingSetting& rec) {
    // Any device kind other than Video is printed as audio.
    for (const auto& d : rec.Devices())
        std::cout << (d.kind == engine::DeviceKind::Video ? "video" : "audio") << "\t" << d.name
                  << "\n";
    return 0;
}

// Runs the same preparation as a recording, then only prints the assembled command; nothing is
// started.
int RunCommand(engine::RecordingSetting& rec, const ProbexOptions& o) {
    bool haveVideo = false, haveVoice = false;
    if (int rc = Prepare(rec, o, haveVideo, haveVoice); rc < 0) return EngineFailure(rc);
    std::string command;
    if (int rc = rec.BuildCommand(haveVideo, haveVoice, o.output, o.report, command); rc < 0)
        return EngineFailure(rc);
    std::cout << command << "\n";
    return 0;
}

// Recordings an earlier run left unfinished (it was killed) are finished first, and named.
void RecoverInterrupted(engine::RecordingSetting& rec) {
    // Each recovered recording is reported on standard error; duration and dropped-packet details
    // appear only for finished ones.
    for (const auto& r : rec.RecoverInterrupted()) {
        char details[96];
        std::snprintf(details, sizeof details, " (%.2f s, %lld packets out of order left out)",
                      r.seconds, static_cast<long long>(r.droppedPackets));
        std::cerr << "interrupted recording " << (r.finished ? "finished" : "kept as it was")
                  << ": " << r.path << (r.finished ? details : "") << "\n";
    }
}

// Recovers earlier recordings, prepares inputs, starts the engine, then loops on liveness, notices
// and keys until stop. The stop time passed to both stoppers is the last moment a key was checked,
// or the deadline.
int RunRecord(engine::RecordingSetting& rec, const ProbexOptions& o) {
    RecoverInterrupted(rec);
    bool haveVideo = false, haveVoice = false;
    if (int rc = Prepare(rec, o, haveVideo, haveVoice); rc < 0) return EngineFailure(rc);
    // When a request came, on the clock every process shares: what a check compares the file
    // with.
    auto stamp = [](std::chrono::steady_clock::time_point at) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f",
                      std::chrono::duration<double>(at.time_since_epoch()).count());
        return std::string(text);
    };
    // Taken before StartRecord, so the printed start time is when the request was made, not when
    // the engine returned.
    const auto startRequested = std::chrono::steady_clock::now();
    if (int rc = rec.StartRecord(haveVideo, haveVoice, 0, o.output, true, o.report); rc < 0)
        return EngineFailure(rc);

    // Without the engine's sound pipe the caller runs the command, as the main window does.
    engine::ScreenRecording own{&engine::RecordingWriter::Files};
    const bool pipeMode = rec.IsWritePipe();
    if (!pipeMode) {
        // StartFailure turns this recorder's code into an engine code before exiting.
        if (int rc = own.Start(rec.CommandResult(), platform::ProgramHomeFile("RecordingLog.txt"));
            rc < 0)
            return EngineFailure(engine::RecordingSetting::StartFailure(rc));
    }
    using Clock = std::chrono::steady_clock;
    auto paused = [&] { return pipeMode ? rec.IsRecordingPaused() : own.IsPaused(); };
    // In own mode, success is 0. After a failed attempt a still-paused recording gives
    // kRecorderStopFailed and an unpaused one gives kRecorderStartFailed.
    auto toggle = [&](Clock::time_point at) {
        if (pipeMode) return paused() ? rec.ResumeRecording() : rec.PauseRecording(at);
        const int rc = paused() ? own.Resume() : own.Pause(at);
        return rc < 0 ? (paused() ? engine::kRecorderStopFailed : engine::kRecorderStartFailed) : 0;
    };

    const auto deadline = o.seconds ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(*o.seconds))
                                    : Clock::time_point::max();
    auto alive = [&] { return pipeMode ? rec.IsRecorderAlive() : own.IsRecorderAlive(); };
    auto notice = [&] { return pipeMode ? rec.RecordingNotice() : own.Notice(); };
    // The start line is printed only when the recorder reports a media start.
    if (const auto began = pipeMode ? rec.MediaStart() : own.MediaStart())
        std::cerr << "started at " << stamp(startRequested) << " from " << stamp(*began)
                  << std::endl;
    bool input = true;
    bool died = false;
    // Only the first nonzero notice is printed; later notices are not repeated.
    bool told = false;
    Clock::time_point requested = Clock::now();
    while (Clock::now() < deadline) {
        if (!alive()) {
            died = true;
            break;
        }
        if (const int n = notice(); n != 0 && !told) {
            std::cerr << engine::DescribeEngineCode(n) << std::endl;
            told = true;
        }
        const Key key = input ? ReadKey(20) : (::usleep(20000), Key::None);
        // Refreshed on every pass, so the stop time is the last moment input was checked.
        requested = Clock::now();
        if (key == Key::Quit || (key == Key::Eof && !o.seconds)) break;
        if (key == Key::Eof) input = false;
        if (key == Key::Pause) {
            // Read before toggling so the message can say which way the request went.
            const bool pausing = !paused();
            if (int rc = toggle(requested); rc < 0) {
                std::cerr << (paused() ? "pause" : "resume") << " failed\n";
                // A failed toggle that leaves the recording unpaused stops it and exits. A failed
                // resume leaves it paused and the loop goes on.
                if (!paused()) {
                    rec.StopRecording();
                    return EngineFailure(rc);
                }
            }
            const auto began = pipeMode ? rec.MediaStart() : own.MediaStart();
            // Pausing prints the request time; resuming prints the media start the recorder now
            // reports, or nothing when it has none.
            std::cerr << (paused() ? "paused" : "recording")
                      << (pausing ? " at " + stamp(requested)
                          : began ? " from " + stamp(*began)
                                  : std::string())
                      << std::endl;
        }
    }
    // When the time limit ended the loop, the stop time is the deadline itself, not the slightly
    // later moment the loop saw it.
    if (Clock::now() >= deadline) requested = deadline;
    // A desktop that stopped sharing its screen ended the recording as a stop would.
    const bool shareEnded = died && notice() == engine::kScreenShareEnded;
    // The engine is stopped first; in own mode the own recorder's result then overrides, and disk
    // full takes precedence over other failures.
    int stopped = rec.StopRecording(requested);
    if (!pipeMode) {
        const int rc = own.Stop(requested);
        if (rc == engine::ScreenRecording::kDiskFull)
            stopped = engine::kDiskFull;
        else if (rc < 0)
            stopped = engine::kRecorderStopFailed;
    }
    if (shareEnded && !told)
        std::cerr << engine::DescribeEngineCode(engine::kScreenShareEnded) << "\n";
    // A recorder that died without the screen share ending is a failure even when stopping
    // reported kOk.
    if (died && !shareEnded && stopped == engine::kOk) stopped = engine::kRecorderStopFailed;
    if (died && !shareEnded && stopped != engine::kDiskFull) {
        std::cerr << "the recorder stopped on its own; its last words:\n";
        const auto lines = engine::CRunSoftwareUtil::GetInstance()->LastOutputLines();
        // Shows at most the last five lines: with 12 lines, indices 7 to 11; with 3, all of them.
        for (size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i)
            std::cerr << "  " << lines[i] << "\n";
    }
    std::cerr << "stopped at " << stamp(requested) << "\n";
    // Read after stopping, from whichever recorder ran the recording.
    const double seconds = pipeMode ? rec.RecordedSeconds() : own.RecordedSeconds();
    if (stopped < 0) std::cerr << engine::DescribeEngineCode(stopped) << "\n";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    std::cout << text << "\n";
    // Every negative stop code gives exit status 1.
    return stopped < 0 ? EngineFailure(stopped) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version requests end the program before argument parsing.
    if (auto answered = tessel::AnswerInfoOptions(argc, argv, Help())) return *answered;
    std::vector<std::string> args(argv + 1, argv + argc);
    ProbexOptions options;
    std::string error;
    if (!probex::ParseProbexOptions(args, options, error)) return Usage(error);
    auto backend = MakeBackend(options, error);
    if (!backend) return Usage(error);
    // The setting owns its own ScreenRecording; RunRecord creates a second one for own mode.
    engine::RecordingSetting rec(
        engine::RecorderCommand::ForThisSystem(options.dialect), std::move(backend),
        std::make_unique<engine::ScreenRecording>(&engine::RecordingWriter::Files));
    if (options.verb == "devices") return RunDevices(rec);
    if (options.verb == "command") return RunCommand(rec, options);
    if (options.verb == "camera") return RunCamera(rec, options);
    // Checked only after devices, command and camera are dispatched, so those run under either
    // dialect.
    if (options.dialect != engine::Dialect::Linux)
        return Usage("record runs the linux dialect only");
    return RunRecord(rec, options);
}
