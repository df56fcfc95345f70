/*
 * Keeps a process-wide FIFO of media-information reads served by kThreads workers, started by the
 * first Request(). Request() and Cancel() change the deque under mutex_. Work() pops a job, counts
 * it in reading_, reads without the lock and posts an owned Answer to the asking window. The
 * destructor sets stopping_, drops waiting jobs and joins the workers.
 */
#include "library/MediaInfoPool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "recording/MediaModule.h"

namespace {
// Atomic because answers are made on worker threads and freed wherever their payload ends.
std::atomic<int> g_liveAnswers{0};
}  // namespace

MediaInfoPool::Answer::Answer() { ++g_liveAnswers; }
MediaInfoPool::Answer::~Answer() { --g_liveAnswers; }

int MediaInfoPool::LiveAnswers() { return g_liveAnswers.load(); }

MediaInfoPool& MediaInfoPool::Instance() {
    static MediaInfoPool pool;
    return pool;
}

MediaInfoPool::~MediaInfoPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void MediaInfoPool::Request(platform::WindowHandle window, unsigned message, std::uint64_t ticket,
                            std::string path, engine::MediaInfo::MediaKind kind) {
    {
        std::lock_guard lock(mutex_);
        // Once shutdown has begun, requests are dropped silently.
        if (stopping_) return;
        jobs_.push_back({window, message, ticket, std::move(path), kind});
        // Started under the lock, so concurrent first requests start the threads only once.
        if (threads_.empty())
            for (int i = 0; i < kThreads; ++i) threads_.emplace_back(&MediaInfoPool::Work, this);
    }
    wake_.notify_one();
}

void MediaInfoPool::Cancel(platform::WindowHandle window) {
    std::lock_guard lock(mutex_);
    std::erase_if(jobs_, [window](const Job& job) { return job.window == window; });
}

size_t MediaInfoPool::Outstanding() const {
    std::lock_guard lock(mutex_);
    // reading_ counts a job already popped but not yet posted, so it is not missed between queue
    // and answer.
    return jobs_.size() + reading_;
}

void MediaInfoPool::Work() {
    // Linux gives each thread its own niceness.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNice);
    std::unique_lock lock(mutex_);
    for (;;) {
        // The predicate guards against spurious wakeups; stopping_ wins over queued work.
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        ++reading_;
        // Unlocked during the read so that requests and cancels are not held up by slow files.
        lock.unlock();

        auto answer = std::make_unique<Answer>();
        answer->ticket = job.ticket;
        const auto result = MediaModule::GetMediaInfo(job.path, job.kind, &answer->info);
        answer->read = result.has_value();
        // With no value, read stays false and result is -1.
        answer->result = result.value_or(-1);
        // Fails when the window has gone; the payload is freed either way.
        platform::PostMessage(job.window, job.message, platform::MessagePayload(std::move(answer)),
                              0);

        lock.lock();
        --reading_;
    }
}
