#pragma once
// Servers on 127.0.0.1 for the HTTP tests and benchmarks (link cpp-httplib):
// - LoopbackServer: a cpp-httplib server on a free port, running until the object dies;
// - RawServer: answers every connection with fixed bytes and closes, for replies no proper
//   server sends (a body cut short, garbage instead of HTTP);
// - DelayServer: a keep-alive responder giving one fixed JSON reply after a fixed delay, with a
//   thread per connection and a deep accept queue, for the router benchmark (cpp-httplib's
//   server, measured on the same batches, was the bottleneck by a factor of 40 and more).
// Handlers that must hang call Stall(), which returns as soon as the server is stopped, so no
// test waits on a handler at its end.

// A listen queue as deep as a real server's: cpp-httplib's default of 5 makes the connects of a
// burst beyond it wait a second for their SYN to be sent again. Include httplib only through
// this header, so every test sees one definition.
#ifndef CPPHTTPLIB_LISTEN_BACKLOG
#define CPPHTTPLIB_LISTEN_BACKLOG 4096
#endif

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LoopbackServer {
  public:
    // `threads`: connections served at once (each keep-alive connection holds one); enough for
    // the concurrency tests by default, where cpp-httplib's own pool has 8.
    explicit LoopbackServer(size_t threads = 64) {
        server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    }
    ~LoopbackServer() { Stop(); }

    httplib::Server& Server() { return server_; }

    // Binds a free port on 127.0.0.1 and serves until Stop(); call after adding handlers.
    void Start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        released_.notify_all();
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }

    // Blocks a handler for at most `limit`; false when the server stopped meanwhile.
    bool Stall(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return !released_.wait_for(lock, limit, [this] { return stopped_; });
    }

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // "127.0.0.1:<port>/", the host part of a composed URL.
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable released_;
    bool stopped_ = false;
};

// A socket on a free port of 127.0.0.1: listening with `backlog` (or only bound with -1).
inline int BindLoopback(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (backlog >= 0) ::listen(fd, backlog);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

class RawServer {
  public:
    explicit RawServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = BindLoopback(16, port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RawServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd c{client, POLLIN, 0};
                if (::poll(&c, 1, 2000) <= 0) break;
                ssize_t n = ::read(client, buf, sizeof buf);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class DelayServer {
  public:
    explicit DelayServer(std::chrono::microseconds delay) : delay_(delay) {
        listen_ = BindLoopback(4096, port_);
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
    // Every path gets the same reply.
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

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

// A port on 127.0.0.1 that nobody listens on: bound, then closed.
inline int UnusedPort() {
    int port = 0;
    ::close(BindLoopback(-1, port));
    return port;
}

}  // namespace testsupport
