// How far the picture and the system sound drift apart over a long recording: Probex records the
// full screen (through the engine's screen feed) with the system sound for ten minutes while,
// every 20 s, the screen flashes white and a tone starts on the speakers at the same moment.
// Each flash (midway between its first white frame and the one before) is set against where its
// tone begins in the file, corrected by
// when the tone really began against the flash (the player knows when its first sample played).
// Reported, in milliseconds: `drift_ms`, the last pair's offset less the first's (goal: at most
// 40), `worst_offset_ms`, the largest offset of any pair, and `pairs`, how many were found.
// CAPVANE_DRIFT_SECONDS shortens the run (a quick look; the goal is for the ten minutes).
//
// Needs the test display and sound server: run it through scripts/bench.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "MarkerTools.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned kBase = 0x202020, kFlash = 0xffffff;
constexpr double kEvery = 20, kToneDb = -30;

void SleepUntil(double at) {
    const double wait = at - enginetest::Now();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

// One flash and its tone as they were made, on the shared clock.
struct Pair {
    double asked, flashed, toned;
};

void BM_AvDriftOverTenMinutes(benchmark::State& state) {
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) {
        state.SkipWithError("needs the test display and sound server (scripts/bench)");
        return;
    }
    const char* asked = std::getenv("CAPVANE_DRIFT_SECONDS");
    const double seconds = asked ? std::atof(asked) : 600;
    enginetest::TempHome home;
    char tmpl[] = "/tmp/capvane-drift-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl), out = dir + "/drift.mp4";
    for (auto _ : state) {
        enginetest::RootColour screen;
        if (!screen.Ok()) {
            state.SkipWithError("no screen");
            break;
        }
        screen.Set(kBase);
        enginetest::ProbexSession probex({"--system", "100", "--output", out});
        if (!probex.Started() || probex.WaitFor("started at ", 30) <= 0) {
            state.SkipWithError(("Probex did not start: " + probex.Output()).c_str());
            break;
        }
        std::vector<Pair> pairs;
        const double begin = enginetest::Now();
        for (double at = begin + 2; at + 1 < begin + seconds; at += kEvery) {
            // A player per tone: each says when its own tone began.
            enginetest::TonePlayer tone("capvane_speaker");
            if (!tone.Ok()) break;
            tone.StartAt(at);
            SleepUntil(at);
            const double askedAt = enginetest::Now();
            const double flashed = screen.Set(kFlash);
            SleepUntil(at + 0.5);
            screen.Set(kBase);
            tone.Silence();
            pairs.push_back({askedAt, flashed, tone.Started()});
        }
        SleepUntil(begin + seconds);
        probex.Key('q');
        if (probex.Finish() != 0) {
            state.SkipWithError(("the recording failed: " + probex.Output()).c_str());
            break;
        }
        const auto flashes = enginetest::FlashStarts(enginetest::Frames(out), kFlash, kEvery / 2);
        // Millisecond windows: a tone's start to within one (the flash's is within a frame).
        const auto tones =
            enginetest::LoudStarts(enginetest::Loudness(out, 0.001), kToneDb, kEvery / 2);
        const size_t n = std::min({pairs.size(), flashes.size(), tones.size()});
        if (n < 2 || flashes.size() != pairs.size() || tones.size() != pairs.size()) {
            const std::string counts = std::to_string(pairs.size()) + " made, " +
                                       std::to_string(flashes.size()) + " flashes, " +
                                       std::to_string(tones.size()) + " tones found";
            state.SkipWithError(("flashes and tones do not pair up: " + counts).c_str());
            break;
        }
        // Where the picture would put the tone's start, less where the sound has it: the flash
        // is taken to have come midway between the request and the return of the change.
        std::vector<double> offsets;
        for (size_t i = 0; i < n; ++i) {
            const Pair& p = pairs[i];
            // Midway between its first white frame and the frame before.
            const double flashed = (flashes[i].before + flashes[i].first) / 2;
            const double flashInFile = flashed + (p.toned - (p.asked + p.flashed) / 2);
            offsets.push_back((flashInFile - tones[i]) * 1000);
            // Each pair on its own line: how the offset grows tells drift from jitter.
            std::fprintf(stderr, "pair %zu: flash %.3f s, tone %.3f s, offset %.1f ms\n", i,
                         flashed, tones[i], offsets.back());
        }
        double worst = 0;
        for (double o : offsets) worst = std::max(worst, std::abs(o));
        state.counters["drift_ms"] = offsets.back() - offsets.front();
        state.counters["worst_offset_ms"] = worst;
        state.counters["pairs"] = static_cast<double>(n);
        state.counters["recorded_s"] = seconds;
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_AvDriftOverTenMinutes)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
