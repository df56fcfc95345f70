// Many requests through the router against a loopback server that answers each request after a
// fixed delay (standing in for the API server's work). Reports requests per second for batches
// queued at once, and, measured in the same run, how many times faster a batch completes than
// the same number of requests made one after another ("vs_sequential").

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Network/router/Router.h"

namespace {

using Clock = std::chrono::steady_clock;

// A keep-alive HTTP responder on 127.0.0.1 with one thread per connection and a deep accept
// queue, so the benchmark measures the router rather than the server's accept backlog.
class DelayServer {
  public:
    explicit DelayServer(std::chrono::microseconds delay) : delay_(delay) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 4096);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~DelayServer() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
        for (auto& t : workers_) t.join();
        ::close(listen_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ping"; }

  private:
    void Accept() {
        while (!stop_) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard lock(mutex_);
            clients_.push_back(fd);
            workers_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Serve(int fd) {
        static const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\n\r\n"
            "{\"success\":true}";
        std::string pending;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
                pending.erase(0, end + 4);
                std::this_thread::sleep_for(delay_);
                if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
            }
        }
        ::close(fd);
    }

    std::chrono::microseconds delay_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> workers_;
};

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

DelayServer& Server() {
    static DelayServer server(kServerDelay);
    return server;
}

// Seconds per request when each waits for the previous one, measured once per run.
double SequentialSecondsPerRequest() {
    static const double seconds = [] {
        Counter counter;
        Http::Router router;
        const Http::URL url(Server().Url());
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
    const Http::URL url(Server().Url());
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
    const Http::URL url(Server().Url());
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
    const Http::URL url(Server().Url());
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
