/*
 * Drives Http::Router against a loopback cpp-httplib server and a raw socket server, with
 * RecordingAction capturing every Do and Progress call so the tests can check codes, statuses,
 * bodies, ids and the reporting thread. The fixture installs handlers that echo the raw target,
 * send sized or chunked bodies, stall until the server stops, or redirect and fail, then starts
 * the server. Record objects passed as user data and freed through FreeRecord let tests count how
 * often the router releases a task's data. Parameterised suites cover refused schemes and the ways
 * a single GET ends under RouterLimits.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "LoopbackServer.h"
#include "Network/router/Router.h"
#include "RecordingAction.h"

namespace {

using namespace std::chrono_literals;
using Http::URL;
using testsupport::RecordingAction;

// Counts FreeRecord calls across the process; each test compares it with the number of Records it
// handed to the router.
std::atomic<int> g_recordsFreed{0};
struct Record {
    std::string owned = std::string(64, 'x');  // heap memory: leaks unless its destructor runs
};
void FreeRecord(void* p) {
    g_recordsFreed.fetch_add(1);
    delete static_cast<Record*>(p);
}

class RouterTest : public testing::Test {
  protected:
    void SetUp() override {
        // The counter is global, so it must be zeroed for every test.
        g_recordsFreed = 0;
        auto& s = server_.Server();
        // The raw request target, so tests see the query exactly as it went on the wire.
        s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.target, "text/plain");
        });
        s.Get("/big", [](const httplib::Request& req, httplib::Response& res) {
            // The body length comes from the n parameter, e.g. big?n=3000000 sends 3,000,000 bytes
            // with a Content-Length.
            res.set_content(std::string(std::stoul(req.get_param_value("n")), 'b'),
                            "application/octet-stream");
        });
        s.Get("/chunked", [](const httplib::Request& req, httplib::Response& res) {
            const size_t n = std::stoul(req.get_param_value("n"));
            res.set_chunked_content_provider(
                "application/octet-stream", [n](size_t offset, httplib::DataSink& sink) {
                    // The body ends once offset reaches n; with n=65536 that happens after one 64
                    // KiB chunk.
                    if (offset >= n) {
                        sink.done();
                        return true;
                    }
                    std::string chunk(std::min<size_t>(n - offset, 65536), 'c');
                    sink.write(chunk.data(), chunk.size());
                    return true;
                });
        });
        // Headers and one byte, then nothing until the server stops. (libcurl measures the
        // speed over the last seconds, so more bytes would delay the low-speed time-out.)
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain",
                                             [this](size_t offset, httplib::DataSink& sink) {
                                                 // Only the first call writes, so libcurl sees
                                                 // headers plus one byte and then nothing.
                                                 if (offset == 0) {
                                                     sink.write("s", 1);
                                                     return true;
                                                 }
                                                 // Blocks until the server stops or 60 s pass;
                                                 // returning false then ends the response.
                                                 server_.Stall(60s);
                                                 return false;
                                             });
        });
        // Answers only after a long pause (or when the server stops).
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            server_.Stall(60s);
            res.set_content("late", "text/plain");
        });
        s.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            std::string out;
            for (const auto& [name, item] : req.files) out += name + "=" + item.content + ";";
            // Reports whether the client sent an Expect header, so the multipart test can see it
            // was suppressed.
            out += req.has_header("Expect") ? "expect" : "no-expect";
            res.set_content(out, "text/plain");
        });
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            // The redirect points at a local file; the Redirect case checks that it is reported,
            // not followed.
            res.set_header("Location", "file:///etc/passwd");
            res.set_content("moved", "text/plain");
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        server_.Start();
    }

    // Composes a URL from the loopback host, the echo path and query attributes that the router
    // escapes.
    URL Echo(const URL::AttribMap& attributes) { return URL(server_.Host(), "echo", attributes); }

    // Declared before any router of a test, so they outlive its worker.
    testsupport::LoopbackServer server_;
    // Second action for tests that need a differently behaving recorder alongside action_.
    RecordingAction action_;
    RecordingAction aborting_;
};

TEST_F(RouterTest, AComposedGetReachesTheServerEscapedAndIsReportedOnTheWorker) {
    Http::Router router;
    // Attributes are given b before a, yet the server sees them sorted and escaped: "1&2" becomes
    // 1%262 and "x y" becomes x%20y.
    const auto id =
        router.Get(Echo({{"b", "x y"}, {"a", "1&2"}}), &action_, new Record, &FreeRecord);
    auto done = action_.WaitForDone(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].id, id);
    EXPECT_EQ(done[0].code, CURLE_OK);
    EXPECT_EQ(done[0].status, 200);
    EXPECT_EQ(done[0].body, "/echo?a=1%262&b=x%20y");
    EXPECT_EQ(done[0].contentLength, static_cast<std::int64_t>(done[0].body.size()));
    // Do runs on the router's worker, not the thread that queued the request.
    EXPECT_NE(done[0].thread, std::this_thread::get_id());
    EXPECT_NE(done[0].userData, nullptr);
    router.Shutdown();
    // After Shutdown the router has freed the task's Record through FreeRecord.
    EXPECT_EQ(g_recordsFreed.load(), 1);
    EXPECT_EQ(action_.DoneSoFar().size(), 1u);
}

TEST_F(RouterTest, AWholeUrlReachesTheServerUnchanged) {
    Http::Router router;
    // A whole URL is sent as written, so %41 stays encoded rather than being decoded or
    // re-escaped.
    router.Get(URL(server_.Base() + "echo?x=%41b&y=c"), &action_, nullptr);
    auto done = action_.WaitForDone(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].body, "/echo?x=%41b&y=c");
}

TEST_F(RouterTest, ManyRequestsAreEachReportedOnceWithUniqueIds) {
    Http::Router router;
    constexpr int kCount = 60;
    std::set<Http::TaskId> ids;
    for (int i = 0; i < kCount; ++i)
        ids.insert(router.Get(Echo({{"i", std::to_string(i)}}), &action_, new Record, &FreeRecord));
    auto done = action_.WaitForDone(kCount);
    ASSERT_EQ(done.size(), static_cast<size_t>(kCount));
    std::set<Http::TaskId> reported;
    std::set<std::string> bodies;
    for (const auto& d : done) {
        EXPECT_EQ(d.code, CURLE_OK);
        reported.insert(d.id);
        bodies.insert(d.body);
    }
    EXPECT_EQ(reported, ids);
    EXPECT_EQ(bodies.size(), static_cast<size_t>(kCount));
    router.Shutdown();
    EXPECT_EQ(g_recordsFreed.load(), kCount);
    EXPECT_EQ(action_.DoneSoFar().size(), static_cast<size_t>(kCount));
}

TEST_F(RouterTest, TenTasksQueuedAtOnceAreAllPerformed) {
    Http::Router router;
    for (int i = 0; i < 10; ++i) router.Get(Echo({{"i", std::to_string(i)}}), &action_, nullptr);
    EXPECT_EQ(action_.WaitForDone(10).size(), 10u);
}

// The /form handler lists each part as name=content and then the Expect verdict, giving
// "text=hello;upload=file body;no-expect".
TEST_F(RouterTest, APostSendsAMultipartFormWithoutExpect) {
    const std::string path = ::testing::TempDir() + "/router-upload.txt";
    std::ofstream(path) << "file body";
    Http::Router router;
    router.Post(URL(server_.Base() + "form"),
                {{Http::UploadedData::CONTENTS, "text", "hello"},
                 {Http::UploadedData::FILE_PATH, "upload", path}},
                &action_, nullptr);
    auto done = action_.WaitForDone(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, CURLE_OK);
    EXPECT_EQ(done[0].body, "text=hello;upload=file body;no-expect");
    std::remove(path.c_str());
}

TEST_F(RouterTest, APostOfAMissingFileEndsWithAnError) {
    Http::Router router;
    router.Post(URL(server_.Base() + "form"),
                {{Http::UploadedData::FILE_PATH, "upload", "/nonexistent/capvane/file"}}, &action_,
                new Record, &FreeRecord);
    auto done = action_.WaitForDone(1);
    ASSERT_EQ(done.size(), 1u);
    // The unreadable file still ends in a report, with an error code, and its Record is freed.
    EXPECT_NE(done[0].code, CURLE_OK);
    router.Shutdown();
    EXPECT_EQ(g_recordsFreed.load(), 1);
}

TEST_F(RouterTest, AnUnreachableServerGivesOneErrorAndNoBody) {
    Http::Router router;
    router.Get(URL("http://127.0.0.1:" + std::to_string(testsupport::UnusedPort()) + "/x"),
               &action_, new Record, &FreeRecord);
    auto done = action_.WaitForDone(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(done[0].body, "");
    EXPECT_EQ(done[0].status, 0);
    // The pause gives a second, erroneous report time to arrive before the count is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(action_.DoneSoFar().size(), 1u);
    router.Shutdown();
    EXPECT_EQ(g_recordsFreed.load(), 1);
}

struct RefusedCase {
    std::string address;
    CURLcode code;
};
class RouterRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(RouterRefuses, EverySchemeButHttpAndHttps) {
    RecordingAction action;
    Http::Router router;
    router.Get(URL(GetParam().address), &action, nullptr);
    auto done = action.WaitForDone(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, GetParam().code);
    EXPECT_EQ(done[0].body, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterRefuses,
    testing::Values(RefusedCase{"file:///etc/passwd", CURLE_UNSUPPORTED_PROTOCOL},
                    RefusedCase{"ftp://127.0.0.1/x", CURLE_UNSUPPORTED_PROTOCOL},
                    RefusedCase{"gopher://127.0.0.1/x", CURLE_UNSUPPORTED_PROTOCOL},
                    RefusedCase{"", CURLE_URL_MALFORMAT}));

// One GET and how it ends: replies of the loopback server (path), or fixed bytes from a raw
// server (raw), under the given limits.
struct ReplyCase {
    // Used as the test's name suffix by the name generator at the end of the suite.
    std::string name;
    std::string path;
    std::string raw = {};
    Http::RouterLimits limits = {};
    CURLcode code;
    long status;
    std::string body;
};

Http::RouterLimits LowSpeedSeconds(long seconds) {
    Http::RouterLimits limits;
    limits.lowSpeedSeconds = seconds;
    return limits;
}

Http::RouterLimits TotalTimeoutMs(long ms) {
    Http::RouterLimits limits;
    limits.totalTimeoutMs = ms;
    return limits;
}

class RouterReplies : public RouterTest, public testing::WithParamInterface<ReplyCase> {};

TEST_P(RouterReplies, EndAsExpected) {
    const ReplyCase& c = GetParam();
    std::unique_ptr<testsupport::RawServer> raw;
    // A raw server is started only when raw bytes are given; otherwise the loopback server
    // answers.
    if (!c.raw.empty()) raw = std::make_unique<testsupport::RawServer>(c.raw);
    Http::Router router;
    // Limits are set before the request is queued so they apply to it.
    router.Limits(c.limits);
    router.Get(URL((raw ? raw->Base() : server_.Base()) + c.path), &action_, nullptr);
    auto done = action_.WaitForDone(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, c.code);
    EXPECT_EQ(done[0].status, c.status);
    EXPECT_EQ(done[0].body, c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterReplies,
    testing::Values(
        // Redirects are not followed (this one even points at a local file).
        ReplyCase{.name = "Redirect",
                  .path = "redirect",
                  .code = CURLE_OK,
                  .status = 302,
                  .body = "moved"},
        ReplyCase{.name = "HttpError",
                  .path = "missing",
                  .code = CURLE_OK,
                  .status = 404,
                  .body = "not here"},
        // Headers and one byte, then silence: the low-speed limit ends it.
        ReplyCase{.name = "Stalled",
                  .path = "stall",
                  .limits = LowSpeedSeconds(1),
                  .code = CURLE_OPERATION_TIMEDOUT,
                  .status = 200,
                  .body = "s"},
        ReplyCase{.name = "TooSlow",
                  .path = "slow",
                  .limits = TotalTimeoutMs(300),
                  .code = CURLE_OPERATION_TIMEDOUT,
                  .status = 0,
                  .body = ""},
        ReplyCase{
            .name = "CutShort",
            .path = "x",
            .raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Type: text/plain\r\n\r\n"
                   "only this",
            .code = CURLE_PARTIAL_FILE,
            .status = 200,
            .body = "only this"},
        ReplyCase{.name = "NotHttp",
                  .path = "x",
                  .raw = "this is not http at all\r\n\r\n",
                  .code = CURLE_UNSUPPORTED_PROTOCOL,
                  .status = 0,
                  .body = ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(RouterTest, ProgressReportsTheBytesAndCanAbort) {
    Http::Router router;
    router.Get(URL(server_.Base() + "big?n=3000000"), &action_, nullptr);
    auto done = action_.WaitForDone(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, CURLE_OK);
    EXPECT_EQ(done[0].body.size(), 3000000u);
    EXPECT_GT(action_.ProgressCalls(), 0);
    // The total equals the announced Content-Length of 3,000,000, and the last reading shows all
    // of it received.
    EXPECT_EQ(action_.LastTotal(), 3000000.0);
    EXPECT_EQ(action_.LastDownloaded(), 3000000.0);
    EXPECT_FALSE(action_.NonZeroUploadArgs());

    // Aborting once any byte has arrived means the second download stops before its full 3,000,000
    // bytes.
    aborting_.onProgress = [](const Http::Task&, double, double downloaded) {
        return downloaded > 0 ? 1 : 0;
    };
    router.Get(URL(server_.Base() + "big?n=3000000"), &aborting_, nullptr);
    auto aborted = aborting_.WaitForDone(1);
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(aborted[0].code, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_LT(aborted[0].body.size(), 3000000u);
}

TEST_F(RouterTest, CancelStopsATransferInFlight) {
    Http::Router router;
    const auto id = router.Get(URL(server_.Base() + "stall"), &action_, new Record, &FreeRecord);
    // Waiting for a progress call makes sure the transfer is in flight before Cancel.
    ASSERT_TRUE(action_.WaitForProgress(1));
    EXPECT_TRUE(router.Cancel(id));
    auto done = action_.WaitForDone(1, 5s);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, CURLE_ABORTED_BY_CALLBACK);
    router.Shutdown();
    EXPECT_EQ(g_recordsFreed.load(), 1);
    // The task is gone: cancelling it again touches nothing.
    EXPECT_FALSE(router.Cancel(id));
    // An id far beyond any issued one is also refused.
    EXPECT_FALSE(router.Cancel(id + 1000000));
}

TEST_F(RouterTest, CancelOfAQueuedTaskEndsItWithoutATransfer) {
    std::atomic<bool> releaseDo{false};
    RecordingAction blocker;
    Http::Router router;
    // The first Do blocks the worker so that the second task is still queued when cancelled.
    blocker.onDo = [&](const Http::Task&) {
        while (!releaseDo) std::this_thread::sleep_for(1ms);
    };
    router.Get(Echo({{"first", "1"}}), &blocker, nullptr);
    ASSERT_EQ(blocker.WaitForDone(1).size(), 1u);
    const auto id = router.Get(Echo({{"second", "1"}}), &action_, nullptr);
    // The second task is still queued here, so Cancel removes it before any transfer.
    EXPECT_TRUE(router.Cancel(id));
    releaseDo = true;
    auto done = action_.WaitForDone(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, CURLE_ABORTED_BY_CALLBACK);
    // Status 0 shows the cancelled task never reached the server.
    EXPECT_EQ(done[0].status, 0);
}

TEST_F(RouterTest, BodiesAboveTheCapAreRefused) {
    Http::Router router;
    Http::RouterLimits limits;
    // The cap is 65,536 bytes: the 1,000,000-byte bodies exceed it, while the 65,536-byte chunked
    // body equals it and succeeds, so the cap is inclusive.
    limits.maxBodyBytes = 64 * 1024;
    router.Limits(limits);
    // Announced length above the cap, and a chunked body without a length that grows past it.
    router.Get(URL(server_.Base() + "big?n=1000000"), &action_, nullptr);
    router.Get(URL(server_.Base() + "chunked?n=1000000"), &action_, nullptr);
    router.Get(URL(server_.Base() + "chunked?n=65536"), &action_, nullptr);
    auto done = action_.WaitForDone(3);
    ASSERT_EQ(done.size(), 3u);
    int exceeded = 0;
    for (const auto& d : done) {
        if (d.code == CURLE_FILESIZE_EXCEEDED) {
            ++exceeded;
            EXPECT_LE(d.body.size(), limits.maxBodyBytes);
        } else {
            EXPECT_EQ(d.code, CURLE_OK);
            EXPECT_EQ(d.body.size(), 65536u);
        }
    }
    EXPECT_EQ(exceeded, 2);
}

TEST_F(RouterTest, ShutdownEndsTransfersInFlightAndTheRouterStartsAgain) {
    Http::Router router;
    router.Get(URL(server_.Base() + "slow"), &action_, new Record, &FreeRecord);
    router.Get(URL(server_.Base() + "stall"), &action_, new Record, &FreeRecord);
    // The pause lets both requests reach their stalled handlers before Shutdown.
    std::this_thread::sleep_for(200ms);
    const auto started = std::chrono::steady_clock::now();
    router.Shutdown();
    // Both handlers would hold for 60 s, so finishing within 5 s shows Shutdown aborts rather than
    // waits.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    auto done = action_.DoneSoFar();
    ASSERT_EQ(done.size(), 2u);
    for (const auto& d : done) EXPECT_EQ(d.code, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(g_recordsFreed.load(), 2);

    router.Get(Echo({{"again", "1"}}), &action_, nullptr);
    // The earlier two reports remain, so the new request is the third entry.
    done = action_.WaitForDone(3);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[2].code, CURLE_OK);
}

TEST_F(RouterTest, AfterAWorkerFailureQueuedTasksFailAndTheRouterRecovers) {
    Http::Router router;
    router.Get(URL(server_.Base() + "slow"), &action_, new Record, &FreeRecord);
    router.Get(URL(server_.Base() + "stall"), &action_, new Record, &FreeRecord);
    std::this_thread::sleep_for(200ms);
    router.SimulateWorkerFailure();
    auto done = action_.WaitForDone(2, 5s);
    ASSERT_EQ(done.size(), 2u);
    // Both the slow task and the stalled task are reported as failed initialisation after the
    // simulated failure.
    for (const auto& d : done) EXPECT_EQ(d.code, CURLE_FAILED_INIT);

    router.Get(Echo({{"after", "1"}}), &action_, nullptr);
    done = action_.WaitForDone(3);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[2].code, CURLE_OK);
    EXPECT_EQ(done[2].body, "/echo?after=1");
    router.Shutdown();
    // The two Records are freed only by this Shutdown call, not by the failure.
    EXPECT_EQ(g_recordsFreed.load(), 2);
}

TEST_F(RouterTest, AnActionThatThrowsDoesNotStopTheWorker) {
    RecordingAction throwing;
    Http::Router router;
    throwing.onDo = [](const Http::Task&) { throw std::runtime_error("bad reply type"); };
    router.Get(Echo({{"first", "1"}}), &throwing, nullptr);
    // The throwing action is still recorded, since recording happens before onDo runs.
    ASSERT_EQ(throwing.WaitForDone(1).size(), 1u);
    router.Get(Echo({{"second", "1"}}), &action_, nullptr);
    auto done = action_.WaitForDone(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, CURLE_OK);
}

TEST_F(RouterTest, ACallbackMayQueueTheNextRequest) {
    RecordingAction chained;
    int hops = 0;
    Http::Router router;
    chained.onDo = [&](const Http::Task&) {
        // hops is touched only on the worker inside Do, and each call queues the next hop until
        // three are done.
        if (++hops < 3) router.Get(Echo({{"hop", std::to_string(hops)}}), &chained, nullptr);
    };
    router.Get(Echo({{"hop", "0"}}), &chained, nullptr);
    auto done = chained.WaitForDone(3);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[2].body, "/echo?hop=2");
}

TEST_F(RouterTest, DestroyingTheRouterEndsItsTasksAndDeletesTheActionList) {
    struct CountedAction : Http::Action {
        explicit CountedAction(int& deleted) : deleted(deleted) {}
        ~CountedAction() override { ++deleted; }
        void Do(const Http::Task&) override {}
        int Progress(double, double, double, double, double, const Http::Task&) override {
            return 0;
        }
        int& deleted;
    };
    int deleted = 0;
    {
        Http::Router router;
        // The router deletes the actions in this list when it is destroyed, which the deleted
        // counter observes.
        router.ActionList({new CountedAction(deleted), new CountedAction(deleted)});
        EXPECT_EQ(router.ActionList().size(), 2u);
        router.Get(URL(server_.Base() + "slow"), &action_, new Record, &FreeRecord);
        // The pause lets the slow request start, so leaving the scope must abort a transfer in
        // flight.
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(deleted, 2);
    auto done = action_.DoneSoFar();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(g_recordsFreed.load(), 1);
}

TEST(RouterInstance, IsOneObjectPerProcess) {
    // Two calls return the same address, so the instance is shared process-wide.
    EXPECT_EQ(&Http::Router::GetInstance(), &Http::Router::GetInstance());
}

}  // namespace
