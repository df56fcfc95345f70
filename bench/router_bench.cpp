// Many requests through the router against a loopback server that answers each request after a
// fixed delay (standing in for the API server's work). Reports requests per second for batches
// queued at once, and, measured in the same run, how many times faster a batch completes than
// the same number of requests made one after another ("vs_sequential").

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "Network/router/Router.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts completions and lets the caller wait for a number of them.
class Counter : public Http::Action {
  public:
    void Do(const Http::Task& task) override {
        {
            std::lock_guard lock(mutex_);
            ++done_;
            if (task.CurlCode() != CURLE_OK) ++failed_;
        }
        changed_.notify_all();
    }
    int Progress(double, double, double, double, double, const Http::Task&) override { return 0; }
    void WaitFor(long total) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_ >= total; });
    }
    long Failed() {
        std::lock_guard lock(mutex_);
        return failed_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long done_ = 0;
    long failed_ = 0;
};

// 2 ms per answer: about what a PHP endpoint on a nearby server takes.
constexpr std::chrono::microseconds kServerDelay{2000};

testsupport::DelayServer& Server() {
    static testsupport::DelayServer server(kServerDelay);
    return server;
}

// Seconds per request when each waits for the previous one, measured once per run.
double SequentialSecondsPerRequest() {
    static const double seconds = [] {
        Counter counter;
        Http::Router router;
        const Http::URL url(Server().Base() + "ping");
        constexpr int kRequests = 50;
        const auto start = Clock::now();
        for (int i = 0; i < kRequests; ++i) {
            router.Get(url, &counter, nullptr);
            counter.WaitFor(i + 1);
        }
        return std::chrono::duration<double>(Clock::now() - start).count() / kRequests;
    }();
    return seconds;
}

void BM_Sequential(benchmark::State& state) {
    Counter counter;
    Http::Router router;
    const Http::URL url(Server().Base() + "ping");
    long total = 0;
    for (auto _ : state) {
        router.Get(url, &counter, nullptr);
        counter.WaitFor(++total);
    }
    state.SetItemsProcessed(total);
    state.counters["failed"] = static_cast<double>(counter.Failed());
}
BENCHMARK(BM_Sequential)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ConcurrentBatch(benchmark::State& state) {
    const long batch = state.range(0);
    Counter counter;
    Http::Router router;
    const Http::URL url(Server().Base() + "ping");
    long total = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (long i = 0; i < batch; ++i) router.Get(url, &counter, nullptr);
        total += batch;
        counter.WaitFor(total);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.SetItemsProcessed(total);
    state.counters["failed"] = static_cast<double>(counter.Failed());
    state.counters["vs_sequential"] =
        SequentialSecondsPerRequest() / (seconds / static_cast<double>(total));
}
BENCHMARK(BM_ConcurrentBatch)
    ->Arg(9)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Many threads queueing at once: the cost of Run's lock under contention.
void BM_ManyCallers(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    constexpr int kPerThread = 64;
    Counter counter;
    Http::Router router;
    const Http::URL url(Server().Base() + "ping");
    long total = 0;
    for (auto _ : state) {
        std::vector<std::thread> callers;
        for (int t = 0; t < threads; ++t)
            callers.emplace_back([&] {
                for (int i = 0; i < kPerThread; ++i) router.Get(url, &counter, nullptr);
            });
        for (auto& c : callers) c.join();
        total += static_cast<long>(threads) * kPerThread;
        counter.WaitFor(total);
    }
    state.SetItemsProcessed(total);
    state.counters["failed"] = static_cast<double>(counter.Failed());
}
BENCHMARK(BM_ManyCallers)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
