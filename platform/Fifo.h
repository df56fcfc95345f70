#pragma once
// The system-sound FIFO that the recorder reads as an input: "Mypipe" (0600) in a private 0700
// folder of this process (ProcessRuntimeDir()). We are its only writer.
//
// Create() makes the folder and the FIFO and checks that both are ours (owner, type, mode)
// before anything uses them; the destructor closes our end and removes both. OpenWriter() waits
// for the reader without ever blocking in open(): it retries a non-blocking open while nobody
// reads (ENXIO), up to a deadline and only while the caller's check says the reader can still
// come (the recorder still runs). Writes never raise SIGPIPE; a reader that went away is EPIPE.
//
// One thread at a time uses an object; it may be handed to another thread (move).

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

class Fifo {
  public:
    static constexpr const char* kName = "Mypipe";

    Fifo() = default;
    ~Fifo();
    Fifo(Fifo&& other) noexcept;
    Fifo& operator=(Fifo&& other) noexcept;
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    // ProcessRuntimeDir() + "/Mypipe": the path the recorder's command line names.
    static std::string DefaultPath();

    // Creates `folder` (0700, must be ours or new) and the FIFO `folder`/"Mypipe" in it. A stale
    // entry of that name in our own folder is replaced. 0 or an errno value (EPERM when the folder
    // or the FIFO is not ours or not what it should be).
    int Create(const std::string& folder);
    int Create();  // in ProcessRuntimeDir()

    const std::string& Path() const { return path_; }
    bool IsCreated() const { return !path_.empty(); }
    bool IsOpen() const { return fd_ >= 0; }

    // Opens our (writing) end once a reader has the FIFO open. Polls until `timeoutMs` has passed
    // or `keepWaiting` (may be empty) returns false. 0, ETIMEDOUT, ECANCELED (keepWaiting said
    // stop) or an errno value. The pipe buffer is enlarged where the system allows it, so that a
    // recorder that is busy for a moment does not stall the writer.
    int OpenWriter(int timeoutMs, const std::function<bool()>& keepWaiting = {});

    // Writes as much of `data` as the reader takes within `timeoutMs` (0: only what fits now).
    // Returns 0 with `*written` = size, EAGAIN when only `*written` bytes went in before the time
    // was up, EPIPE when the reader has gone, or another errno value.
    int Write(const void* data, size_t size, int timeoutMs, size_t* written);

    // Bytes written and not yet read by the reader; 0 when not open.
    size_t Unread() const;

    // Closes our end, removes the FIFO and the folder (when empty).
    void Remove();

  private:
    std::string folder_;
    std::string path_;
    int fd_ = -1;
};

}  // namespace platform
