#pragma once
// Test servers on 127.0.0.1 for the HTTP tests (also used by the Tessel tests):
// - LoopbackServer: a cpp-httplib server on a free port, running until the object dies;
// - RawServer: answers every connection with fixed bytes and closes, for replies no proper
//   server sends (a body cut short, garbage instead of HTTP).
// Handlers that must hang call Stall(), which returns as soon as the server is stopped, so no
// test waits on a handler at its end.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class LoopbackServer {
  public:
    LoopbackServer() {
        // Enough handler threads for the concurrency tests; the default pool has 8.
        server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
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

class RawServer {
  public:
    explicit RawServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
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

// A port on 127.0.0.1 that nobody listens on: bound, then closed.
inline int UnusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace testsupport
