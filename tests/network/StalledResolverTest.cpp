// A name server that never answers: the name "stalled.invalid" resolves through a getaddrinfo of
// this program (exported, so libcurl's resolver thread calls it instead of the C library's),
// which blocks until the test lets it go. Every other name goes to the C library.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Network/router/Router.h"
#include "RecordingAction.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kStalledName = "stalled.invalid";

struct Stall {
    std::mutex mutex;
    std::condition_variable changed;
    int lookups = 0;  // guarded by mutex: lookups of the name under way or done
    bool released = false;

    void Release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool WaitForLookups(int count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return lookups >= count; });
    }
    // Releases the lookups after `limit` unless Release came first.
    void ReleaseAfter(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [this] { return released; });
        released = true;
        changed.notify_all();
    }
};

Stall& TheStall() {
    static Stall stall;
    return stall;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    if (node && std::strcmp(node, kStalledName) == 0) {
        Stall& stall = TheStall();
        std::unique_lock lock(stall.mutex);
        ++stall.lookups;
        stall.changed.notify_all();
        stall.changed.wait(lock, [&] { return stall.released; });
        return EAI_AGAIN;
    }
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, result);
}

namespace {

TEST(StalledResolverTest, ShutdownNeverWaitsForANameLookup) {
    // Should the stop wait for the lookup after all, the lookup ends after 4 s and the test
    // fails instead of hanging.
    std::thread watchdog([] { TheStall().ReleaseAfter(4s); });
    testsupport::RecordingAction action;
    Http::Router router;
    router.Get(Http::URL(std::string("http://") + kStalledName + "/index.php"), &action, nullptr);
    ASSERT_TRUE(TheStall().WaitForLookups(1, 20s));

    const auto start = std::chrono::steady_clock::now();
    router.Shutdown();
    const auto waited = std::chrono::steady_clock::now() - start;
    const auto done = action.DoneSoFar();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].code, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_LT(waited, 3s);

    // The router serves on afterwards; the lookup threads left behind end when let go.
    router.Get(Http::URL(std::string("http://") + kStalledName + "/again"), &action, nullptr);
    ASSERT_TRUE(TheStall().WaitForLookups(2, 20s));
    TheStall().Release();
    watchdog.join();
    const auto all = action.WaitForDone(2);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].code, CURLE_COULDNT_RESOLVE_HOST);
}

}  // namespace
