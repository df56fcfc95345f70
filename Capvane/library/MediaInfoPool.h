#pragma once
// Reads the media information of files (engine::MediaInfo through the media module: length,
// size, date) on a few worker threads, so a window listing hundreds of recordings never waits for a
// file to be opened and parsed. Each answer is posted to the window that asked, with the answer as
// its payload (platform/WindowMessages.h): a window that has closed simply never sees it, and it is
// freed all the same.
//
// The pool is process-wide and its threads are started on the first request; they are joined
// when the process ends, after the request each one is reading. Request and Cancel may be
// called from any thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/MediaInfo.h"
#include "platform/WindowMessages.h"

class MediaInfoPool {
  public:
    // What a window receives: the message's wParam is its address (valid during the handler).
    struct Answer {
        Answer();
        ~Answer();
        Answer(const Answer&) = delete;
        Answer& operator=(const Answer&) = delete;

        std::uint64_t ticket = 0;  // as requested
        // False when nothing could be read at all (no media module): nothing is known of the
        // file, good or bad.
        bool read = false;
        int result = -1;  // of engine::MediaInfo::GetMediaInfo
        engine::MediaFileInfo info;
    };

    // Two threads: a read is mostly waiting for the disk and parsing a header, and a small
    // machine's cores belong to the recorder first.
    static constexpr int kThreads = 2;
    // The readers' niceness: the window showing the answers (and a recording) come first. At
    // the default one the two readers took the user interface's core half the time while a list
    // of 500 recordings filled.
    static constexpr int kNice = 10;

    static MediaInfoPool& Instance();

    // Queues a read of `path` as media of `kind`; the answer goes to `window` as `message`.
    // Requests are read in the order they were made.
    void Request(platform::WindowHandle window, unsigned message, std::uint64_t ticket,
                 std::string path, engine::MediaInfo::MediaKind kind);
    // Drops the requests of `window` that are still waiting. One being read goes on; its answer
    // finds the window gone.
    void Cancel(platform::WindowHandle window);

    // Requests waiting or being read.
    size_t Outstanding() const;
    // Answers that exist now (made and not yet freed), in the whole process.
    static int LiveAnswers();

  private:
    struct Job {
        platform::WindowHandle window;
        unsigned message;
        std::uint64_t ticket;
        std::string path;
        engine::MediaInfo::MediaKind kind;
    };

    MediaInfoPool() = default;
    ~MediaInfoPool();
    void Work();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;   // guarded by mutex_
    size_t reading_ = 0;     // guarded by mutex_
    bool stopping_ = false;  // guarded by mutex_
    // Made by the first Request (under mutex_); joined by the destructor.
    std::vector<std::thread> threads_;
};
