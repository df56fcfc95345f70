#pragma once
// A FIFO of this process in its private 0700 folder (ProcessRuntimeDir()), 0600: the system-sound
// FIFO "Mypipe" the recorder reads as an input, and the other channels between the engine and
// its recorder. We are its only writer, or its only reader.
//
// Create() makes the folder and the FIFO and checks that both are ours (owner, type, mode)
// before anything uses them; the destructor closes our end and removes the FIFO (and the folder
// once it is empty). OpenWriter() waits for the reader without ever blocking in open(): it
// retries a non-blocking open while nobody reads (ENXIO), up to a deadline and only while the
// caller's check says the reader can still come (the recorder still runs). OpenReader() never
// waits: a writer blocked in its own open() goes on at once. Writes never raise SIGPIPE; a reader
// that went away is EPIPE.
//
// One thread at a time uses an object; it may be handed to another thread (move).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/UniqueFd.h"

namespace platform {

class Fifo {
  public:
    static constexpr const char* kName = "Mypipe";
    // Read() results besides a byte count.
    static constexpr long kEnd = 0;          // the writer had it open and closed it
    static constexpr long kFailed = -1;      // an error, or not open
    static constexpr long kNothingYet = -2;  // nothing came within the time (or no writer yet)

    Fifo();
    ~Fifo();
    Fifo(Fifo&&) noexcept;
    Fifo& operator=(Fifo&&) noexcept;

    // Removes the folders that processes of ours which are gone left in `runtimeDir` (by default
    // RuntimeDir()): "capvane-<pid>" and "capvane-<pid>-camera" with their FIFOs, when no process
    // <pid> lives. A killed program cannot remove its own; the next start does. Folders of a
    // living process, of another user, or holding anything but FIFOs are left alone. The number
    // removed.
    static int SweepLeftovers(const std::string& runtimeDir = {});

    // ProcessRuntimeDir() + "/" + `name`: the path a command line names.
    static std::string PathOf(const std::string& name);
    static std::string DefaultPath() { return PathOf(kName); }

    // Creates `folder` (0700, must be ours or new) and the FIFO `folder`/`name` in it. A stale
    // entry of that name in our own folder is replaced. 0 or an errno value (EPERM when the folder
    // or the FIFO is not ours or not what it should be).
    int Create(const std::string& folder, const std::string& name = kName);
    int Create() { return CreateNamed(kName); }
    int CreateNamed(const std::string& name);  // in ProcessRuntimeDir()

    const std::string& Path() const;
    bool IsCreated() const { return entry_ != nullptr; }
    bool IsOpen() const { return fd_.Valid(); }

    // Opens our (writing) end once a reader has the FIFO open. Polls until `timeoutMs` has passed
    // or `keepWaiting` (may be empty) returns false. 0, ETIMEDOUT, ECANCELED (keepWaiting said
    // stop) or an errno value. The pipe buffer is enlarged where the system allows it, so that a
    // recorder that is busy for a moment does not stall the writer.
    int OpenWriter(int timeoutMs, const std::function<bool()>& keepWaiting = {});

    // Opens our (reading) end at once, whether or not a writer is there. 0 or an errno value.
    int OpenReader();

    // Writes as much of `data` as the reader takes within `timeoutMs` (0: only what fits now).
    // Returns 0 with `*written` = size, EAGAIN when only `*written` bytes went in before the time
    // was up, EPIPE when the reader has gone, or another errno value.
    int Write(const void* data, size_t size, int timeoutMs, size_t* written);
    // Write() without the copy: the pages of `data` go into the pipe themselves, so they must stay
    // unchanged until the reader has read past them, which is certain once more than Capacity()
    // bytes have been written after them.
    int Lend(const void* data, size_t size, int timeoutMs, size_t* written);
    // The most bytes the pipe holds unread; 0 when not open.
    size_t Capacity() const;

    // Reads up to `size` bytes, waiting at most `timeoutMs` for them: the bytes read, kEnd,
    // kFailed or kNothingYet.
    long Read(void* data, size_t size, int timeoutMs);

    // Bytes written and not yet read by the reader; 0 when not open.
    size_t Unread() const;

    // Closes our end, keeping the FIFO: the peer sees the end of its input (or of its reader).
    void Close() { fd_.Reset(); }
    // Closes our end, removes the FIFO and the folder (when empty).
    void Remove();

  private:
    int Put(const void* data, size_t size, int timeoutMs, size_t* written, bool lend);

    // The FIFO on disk: removed, with its folder once that is empty, when the entry goes.
    struct Entry {
        std::string folder, path;
        ~Entry();
    };

    std::unique_ptr<Entry> entry_;
    UniqueFd fd_;              // declared after the entry: closed before the FIFO is removed
    bool writerSeen_ = false;  // reading end: data came, so an empty read is the end
};

}  // namespace platform
