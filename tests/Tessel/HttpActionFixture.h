// The request sender against a loopback server: what the server saw, the replies it gives, and
// the messages that reached the window.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "MessageRecorder.h"
#include "Network/router/Router.h"
#include "Tessel/HttpAction.h"

namespace httptest {

using namespace std::chrono_literals;

// One request as the server saw it: the raw target with its query, and the decoded parameters. A
// multimap keeps repeated keys, so a test can detect a parameter sent twice.
struct Seen {
    std::string target;
    std::multimap<std::string, std::string> params;
};

// 40000 pieces of 10 bytes make a 400000-byte body whose content varies with position, so a cut or
// reordered download differs on comparison.
inline const std::string kInstaller = [] {
    std::string body;
    for (int i = 0; i < 40000; ++i) body += "INSTALLER" + std::to_string(i % 10);
    return body;
}();

class HttpActionTest : public testing::Test {
  protected:
    // Routes are registered before Start. The HttpAction singleton is then pointed at this
    // fixture's router and server, and given the soft type that every request carries.
    void SetUp() override {
        auto& s = server_.Server();
        s.Get("/index.php", [this](const httplib::Request& req, httplib::Response& res) {
            // The default reply is a successful empty result. A body set with Reply, or a status
            // in statuses_, overrides it for requests whose type parameter matches. The lookup
            // runs under the same mutex that the test thread uses.
            std::string type, body = R"({"success":true,"result":{}})";
            {
                std::lock_guard lock(mutex_);
                seen_.push_back({req.target, {req.params.begin(), req.params.end()}});
                type = req.get_param_value("type");
                if (auto it = replies_.find(type); it != replies_.end()) body = it->second;
                if (auto it = statuses_.find(type); it != statuses_.end()) res.status = it->second;
            }
            res.set_content(body, "application/json");
        });
        s.Get("/files/update.exe", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kInstaller, "application/octet-stream");
        });
        s.Get("/files/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html>not found</html>", "text/html");
        });
        // Writes one byte on the first call, then calls Stall for 60 s and ends the stream, so a
        // download receives one byte and then nothing.
        s.Get("/files/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t offset, httplib::DataSink& sink) {
                                                 if (offset == 0) return sink.write("x", 1);
                                                 server_.Stall(60s);
                                                 return false;
                                             });
        });
        s.Get("/image", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                seen_.push_back({req.target, {req.params.begin(), req.params.end()}});
            }
            res.set_content(R"({"success":true,"image":"data"})", "application/json");
        });
        server_.Start();

        // HttpAction is a process-wide instance, so each test configures it afresh here.
        action_ = HttpAction::GetInstance();
        action_->UseRouter(&router_);
        tessel::ServerSettings settings;
        settings.host = server_.Host();
        action_->Server(settings);
        action_->SoftType("24");
    }

    // Order matters. Wait for outstanding callbacks, shut the router down, and only then detach
    // it. That way the shared instance holds no pointer to this fixture's router once the fixture
    // is destroyed. Drain discards messages that no test took.
    void TearDown() override {
        WaitIdle();
        router_.Shutdown();
        action_->UseRouter(nullptr);
        sink_.Drain();
    }

    // Until every callback of the requests made so far has returned.
    void WaitIdle() {
        // Polls every 2 ms for up to 20 s, then fails the test rather than hanging if requests are
        // still pending.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (router_.PendingCount() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        ASSERT_EQ(router_.PendingCount(), 0u);
    }

    // Returns a copy taken under the lock, because the server's handlers append to seen_ from
    // their own threads.
    std::vector<Seen> Requests() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    void Reply(const std::string& type, const std::string& body) {
        std::lock_guard lock(mutex_);
        replies_[type] = body;
    }

    // Declared so that the router (and its worker) goes first, the message sink last.
    testsupport::MessageRecorder sink_;
    testsupport::LoopbackServer server_;
    // Guards seen_, replies_ and statuses_, which the server's handler threads and the test thread
    // both touch.
    std::mutex mutex_;
    std::vector<Seen> seen_;
    std::map<std::string, std::string> replies_;
    std::map<std::string, int> statuses_;
    Http::Router router_;
    HttpAction* action_ = nullptr;
};

}  // namespace httptest
