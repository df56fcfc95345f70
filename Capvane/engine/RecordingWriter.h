#pragma once
// The recording's file, written by the engine itself while the recording runs.
//
// Each run of the recorder (a start or a resume) encodes into a stream (NUT, through a FIFO)
// instead of a file. The writer reads that stream on a thread of its own and adds its packets to
// the one file the user asked for, which is opened with the first run and closed at the stop.
// Runs follow each other without a gap: a run's packets are placed after the active time of the
// runs before it, and whatever a run holds from after the end it was given (its pause or stop
// request) is left out. A run begins with its first frame unless that frame is stale: the
// grabber takes one frame when its input opens and the next only once the recorder has opened
// everything else, which on a busy machine can be a while; then the run begins with the second
// frame (the recorder makes it a key frame too) and the sound from that moment. A run's last
// frame lasts to the run's end, so a grabber that fell behind leaves no hole at a join. So the file
// holds exactly the active spans, nothing has to be joined at the stop (stopping an hour costs what
// stopping a second does), and the recording never needs twice its size on disk.
//
// The file is written so that a crash keeps all but about its last second: MP4/MOV/M4A
// fragmented with a fragment a second, Matroska with a cluster a second, every format flushed
// packet by packet, and put on the disk (synced) once a fragment by a thread of its own, so that a
// power cut keeps as much as a crash. Free space is watched while writing: when it runs low the
// writer stops adding (the file stays playable) and says so. A journal in the program home names
// every file while it is written (RecordingJournal); Recover() finishes one that a crash left
// behind. The engine's core reaches all this through RecordingFiles (Files()).
//
// Threads: the owner's thread makes, starts, ends, waits for and closes; each run is read on its
// own thread, joined by FinishRun() or Close(). Progress, Seconds() and Error() may be read from
// any thread. Failures are negative Results.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/PeriodicSync.h"
#include "engine/RecordingFiles.h"
#include "engine/RecordingJournal.h"
#include "platform/Fifo.h"

struct AVFormatContext;

namespace engine {

class RecordingWriter final : public RecordingFile {
  public:
    // Free space kept when the writer stops adding: room for the file's end and the system.
    static constexpr uint64_t kReserveBytes = 64ull << 20;

    // `path`: the file to write (absolute). `videoRate`: the frame rate of the video runs give
    // (frame-based containers count in frames), 0 when unknown.
    explicit RecordingWriter(std::string path, double videoRate = 0);
    ~RecordingWriter() override;
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // The encoder the file's format takes for sound by default (what the recorder would pick
    // for a file of that name): "aac", "libmp3lame", "libvorbis", "pcm_s16le"...; empty for a
    // name no format fits.
    static std::string AudioEncoderFor(const std::string& path);
    // A file of that name can be written: its name says which format.
    static bool Knows(const std::string& path);
    // The files service of these writers, for the engine's core.
    static std::shared_ptr<RecordingFiles> Files();

    // Reads the run's stream from `stream` (created by the caller; the recorder writes into it)
    // and adds it to the file.
    void StartRun(platform::Fifo stream) override;
    // Run-relative seconds: the run's packets from then on are left out; also the run's share of
    // the file's time line.
    void EndRunAt(double seconds) override;
    // Ends the reading of a run whose recorder will not write any more (it died).
    void AbortRun() override { abort_ = true; }
    // The stream's header came: the file is open and the run's packets flow.
    bool RunStarted() const override { return runStarted_; }
    // How far every stream of the run has come, in run-relative seconds (the least of the
    // streams' latest packet ends); -1 before a packet of each came.
    double RunProgress() const override { return progress_; }
    // Run-relative seconds left out at the run's head (a stale first frame): the run's media
    // begin there. 0 until known.
    double RunHead() const override { return head_; }
    // Waits up to `timeoutMs` for the run's stream to end (then AbortRun) and joins its thread.
    // kOk or a Result.
    int FinishRun(int timeoutMs) override;
    // Active seconds in the file: the runs finished so far.
    double Seconds() const override { return seconds_; }
    // Writes the file's end and closes it; the journal forgets it. kOk or the first failure.
    int Close() override;
    // The first failure so far (kDiskFull, kWriteFailed, ...), kOk when none.
    int Error() const override { return error_; }

    // Writes an interrupted recording again as a finished file in its place (one pass): beside
    // it first, synced, then renamed over it. kOk, or a Result with the file left as it was (also
    // when nothing of it could be read). `seconds` gets what it holds, `dropped` the packets left
    // out because their time did not follow the one before (a torn end).
    static int Recover(const std::string& path, double* seconds = nullptr,
                       int64_t* dropped = nullptr);

  private:
    struct Run;
    struct Packet;
    void ReadRun(platform::Fifo stream);
    // Takes one packet of the run; the one before it of its stream goes to the file, now that its
    // length is known.
    void Add(Packet packet, AVFormatContext* input, bool first, double base);
    // Decides on a packet whose length is known (the cut, the head) and writes it, rebased.
    void Decide(Packet& packet, AVFormatContext* input, bool first, double base);
    void Write(Packet& packet, AVFormatContext* input, double base);
    int OpenFile(AVFormatContext* input);
    void Fail(int code);
    bool SpaceLeft();

    const std::string path_;
    const double videoRate_;
    // The journal's line for the file while it is written; a recovery's copy has none, since the
    // original's line stands for it until the copy has replaced it.
    bool journaled_ = true;
    RecordingJournal::Entry journal_;
    // Puts the file on the disk a fragment at a time while it is written, and at the close.
    std::unique_ptr<PeriodicSync> sync_;
    std::thread reader_;
    std::unique_ptr<Run> run_;  // of the thread; made before it starts
    std::atomic<bool> abort_{false};
    std::atomic<bool> runStarted_{false};
    std::atomic<double> progress_{-1};
    std::atomic<double> cut_{-1};  // run-relative end, -1 while open
    std::atomic<double> seconds_{0};
    std::atomic<int> error_{kOk};
    std::atomic<double> head_{0};
    double keptEnd_ = 0;  // of the run: where its latest kept packet ends
    // Of the run, per stream: its latest packet, until the next one says how long it lasts (the
    // stream gives no lengths).
    std::vector<std::unique_ptr<Packet>> held_;

    // The file, touched by the run threads one after the other and by Close().
    AVFormatContext* output_ = nullptr;
    std::vector<int64_t> lastDts_;  // per output stream, in its time base
    double offset_ = 0;             // where the current run begins in the file, in seconds
    int runs_ = 0;
};

}  // namespace engine
