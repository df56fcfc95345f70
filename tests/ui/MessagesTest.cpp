#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "TestWnd.h"
#include "platform/WindowMessages.h"

namespace {

constexpr unsigned kMessage = ui::WM_USER + 100;

// A payload that counts how often each instance is freed.
struct Counted {
    static constexpr int kMax = 5000;
    static inline std::array<std::atomic<int>, kMax> frees{};
    static void Reset() {
        for (auto& f : frees) f = 0;
    }
    explicit Counted(int id) : id(id) {}
    ~Counted() { ++frees[static_cast<size_t>(id)]; }
    int id;
};

bool PostCounted(ui::WindowHandle hwnd, int id) {
    return platform::PostMessage(hwnd, kMessage,
                                 platform::MessagePayload(std::make_unique<Counted>(id)), id);
}

TEST(MessagesTest, PostedAndSentMessagesArriveOnTheWindowThread) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    std::vector<std::pair<ui::WParam, ui::LParam>> received;
    bool onUiThread = true;
    wnd.onMessage = [&](unsigned message, ui::WParam w, ui::LParam l) -> ui::LRESULT {
        onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
        if (message != kMessage) return 0;
        received.emplace_back(w, l);
        return static_cast<ui::LRESULT>(w * 10);
    };
    const ui::WindowHandle hwnd = wnd.GetHWND();
    std::atomic<bool> posted{false};
    std::atomic<ui::LRESULT> sent{-1};
    std::thread worker([&] {
        posted = platform::PostMessage(hwnd, kMessage, 1, -1);
        // Blocks until the UI thread has run the handler.
        sent = platform::SendMessage(hwnd, kMessage, 2, -2);
    });
    while (sent == -1) QTest::qWait(5);
    worker.join();
    EXPECT_TRUE(posted);
    EXPECT_EQ(sent, 20);
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(received, (std::vector<std::pair<ui::WParam, ui::LParam>>{{1, -1}, {2, -2}}));

    // Sent on the window's own thread: handled at once.
    EXPECT_EQ(platform::SendMessage(hwnd, kMessage, 3, 0), 30);
}

TEST(MessagesTest, AWindowThatIsGoneRefusesMessages) {
    ui::WindowHandle hwnd = 0;
    {
        TestWnd wnd;
        ASSERT_TRUE(wnd.Create(nullptr, ""));
        hwnd = wnd.GetHWND();
        EXPECT_TRUE(platform::PostMessage(hwnd, kMessage, 0, 0));
    }  // destroyed with the message still queued: it is dropped, not delivered elsewhere
    QTest::qWait(0);
    EXPECT_FALSE(platform::PostMessage(hwnd, kMessage, 0, 0));
    EXPECT_EQ(platform::SendMessage(hwnd, kMessage, 0, 0), 0);
    ui::LParam fromThread = -1;
    std::thread([&] { fromThread = platform::SendMessage(hwnd, kMessage, 1, 0); }).join();
    EXPECT_EQ(fromThread, 0);

    // A new window never gets the old handle.
    TestWnd other;
    ASSERT_TRUE(other.Create(nullptr, ""));
    EXPECT_NE(other.GetHWND(), hwnd);
}

TEST(MessagesTest, SendToAWindowClosedBeforeHandlingReturnsZero) {
    auto* wnd = new TestWnd;
    ASSERT_TRUE(wnd->Create(nullptr, ""));
    wnd->onMessage = [](unsigned, ui::WParam, ui::LParam) -> ui::LRESULT { return 7; };
    const ui::WindowHandle hwnd = wnd->GetHWND();
    std::atomic<bool> sending{false};
    std::atomic<ui::LRESULT> sent{-1};
    std::thread worker([&] {
        sending = true;
        sent = platform::SendMessage(hwnd, kMessage, 0, 0);
    });
    while (!sending) QThread::yieldCurrentThread();
    QThread::msleep(20);  // lets the send reach the queue; either way the window never runs it
    delete wnd;           // without returning to the event loop
    worker.join();        // the sender is released, not left waiting
    EXPECT_EQ(sent, 0);
}

TEST(MessagesTest, UnhandledCloseMessageClosesWithItsValue) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    ui::WindowHandle hwnd = wnd.GetHWND();
    std::thread([&] { platform::PostMessage(hwnd, ui::WM_CLOSE, 5, 0); }).join();
    EXPECT_EQ(wnd.ShowModal(), 5);
}

TEST(MessagesTest, TimersTickWithTheirIdUntilKilled) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    std::map<ui::WParam, int> ticks;
    wnd.onMessage = [&](unsigned message, ui::WParam id, ui::LParam) -> ui::LRESULT {
        if (message != ui::WM_TIMER) return 0;
        if (++ticks[id] == 3) wnd.KillTimer(static_cast<unsigned>(id));
        return 0;
    };
    ASSERT_TRUE(wnd.SetTimer(3, 1));
    ASSERT_TRUE(wnd.SetTimer(10, 1));
    ASSERT_TRUE(wnd.SetTimer(10, 2));  // restarting keeps one timer
    for (int i = 0; i < 500 && !(ticks[3] == 3 && ticks[10] == 3); ++i) QTest::qWait(10);
    QTest::qWait(30);
    EXPECT_EQ(ticks[3], 3);
    EXPECT_EQ(ticks[10], 3);
    EXPECT_FALSE(wnd.HasTimer(3));
    // Closing stops the remaining timers.
    wnd.SetTimer(4, 1);
    wnd.Close();
    QTest::qWait(30);
    EXPECT_EQ(ticks.count(4), 0u);
}

TEST(MessagesTest, APayloadIsFreedOnceWhateverBecomesOfItsMessage) {
    Counted::Reset();
    auto wnd = std::make_unique<TestWnd>();
    ASSERT_TRUE(wnd->Create(nullptr, ""));
    const ui::WindowHandle hwnd = wnd->GetHWND();
    std::vector<int> seenAlive;  // ids the handler could read, and their frees at that time
    wnd->onMessage = [&](unsigned message, ui::WParam w, ui::LParam l) -> ui::LRESULT {
        if (message != kMessage) return 0;
        const auto* payload = reinterpret_cast<const Counted*>(w);
        EXPECT_EQ(payload->id, l);
        seenAlive.push_back(Counted::frees[size_t(payload->id)]);
        return 0;
    };
    // 0: handled, then freed after the handler.
    ASSERT_TRUE(PostCounted(hwnd, 0));
    QTest::qWait(0);
    EXPECT_EQ(seenAlive, std::vector<int>{0});
    EXPECT_EQ(Counted::frees[0], 1);
    // 1: declined by the handler (a window without one), freed all the same.
    wnd->onMessage = nullptr;
    ASSERT_TRUE(PostCounted(hwnd, 1));
    QTest::qWait(0);
    EXPECT_EQ(Counted::frees[1], 1);
    // 2: queued, then the window closes before handling it; 3: posted to the closing window.
    ASSERT_TRUE(PostCounted(hwnd, 2));
    wnd->Close();
    EXPECT_FALSE(PostCounted(hwnd, 3));
    EXPECT_EQ(Counted::frees[3], 1);  // refused: freed before the post returned
    QTest::qWait(0);
    EXPECT_EQ(Counted::frees[2], 1);
    // 4: queued, then the window object is destroyed; 5: posted to a window that is gone.
    auto other = std::make_unique<TestWnd>();
    ASSERT_TRUE(other->Create(nullptr, ""));
    const ui::WindowHandle otherHwnd = other->GetHWND();
    ASSERT_TRUE(PostCounted(otherHwnd, 4));
    other.reset();
    EXPECT_EQ(Counted::frees[4], 1);
    EXPECT_FALSE(PostCounted(otherHwnd, 5));
    QTest::qWait(0);
    for (int id = 0; id <= 5; ++id) EXPECT_EQ(Counted::frees[size_t(id)], 1) << id;
    EXPECT_EQ(seenAlive.size(), 1u);
}

TEST(MessagesTest, CountedPayloadsPostedToAClosingWindowFromAnotherThread) {
    Counted::Reset();
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    const ui::WindowHandle hwnd = wnd.GetHWND();
    std::atomic<int> handled{0};
    wnd.onMessage = [&](unsigned message, ui::WParam w, ui::LParam l) -> ui::LRESULT {
        if (message == kMessage && reinterpret_cast<const Counted*>(w)->id == l) ++handled;
        return 0;
    };
    // The worker posts until the window refuses, then a few more, which must all be refused.
    std::atomic<int> posted{0}, accepted{0}, refusedAfterwards{0};
    std::atomic<bool> closed{false};
    std::thread worker([&] {
        bool refused = false;
        for (int id = 0; id < Counted::kMax; ++id) {
            // A short queue until the close, so the ids last.
            while (!closed && accepted - handled > 20) std::this_thread::yield();
            const bool ok = PostCounted(hwnd, id);
            ++posted;
            if (ok && refused) break;  // accepted after a refusal: wrong, reported below
            if (ok) ++accepted;
            if (!ok && refused && ++refusedAfterwards == 100) break;
            refused = refused || !ok;
        }
    });
    while (handled < 50 && posted < Counted::kMax) QTest::qWait(1);
    wnd.Close();  // from the window's thread, while the worker keeps posting
    closed = true;
    worker.join();
    QTest::qWait(20);
    EXPECT_FALSE(wnd.IsCreated());
    EXPECT_EQ(refusedAfterwards, 100);
    EXPECT_GE(handled, 50);
    EXPECT_LE(handled, accepted);
    for (int id = 0; id < posted; ++id) ASSERT_EQ(Counted::frees[size_t(id)], 1) << id;
    for (int id = posted; id < Counted::kMax; ++id) ASSERT_EQ(Counted::frees[size_t(id)], 0);
}

TEST(MessagesTest, TasksRunOnTheWindowThreadOnlyWhileItIsOpen) {
    Counted::Reset();
    auto wnd = std::make_unique<TestWnd>();
    ASSERT_TRUE(wnd->Create(nullptr, ""));
    const ui::WindowHandle hwnd = wnd->GetHWND();
    std::vector<int> ran;
    bool onUiThread = false;
    std::thread([&] {
        auto counted = std::make_shared<Counted>(0);
        EXPECT_TRUE(platform::PostTask(hwnd, [&, counted] {
            onUiThread = QThread::currentThread() == qApp->thread();
            ran.push_back(counted->id);
        }));
    }).join();
    QTest::qWait(0);
    EXPECT_EQ(ran, std::vector<int>{0});
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(Counted::frees[0], 1);
    // Queued before the close: dropped unrun; after it: refused. Either way its state is freed.
    auto one = std::make_shared<Counted>(1);
    ASSERT_TRUE(platform::PostTask(hwnd, [&, one] { ran.push_back(one->id); }));
    one.reset();
    wnd->Close();
    auto two = std::make_shared<Counted>(2);
    EXPECT_FALSE(platform::PostTask(hwnd, [&, two] { ran.push_back(two->id); }));
    two.reset();
    EXPECT_EQ(Counted::frees[2], 1);
    QTest::qWait(0);
    EXPECT_EQ(Counted::frees[1], 1);
    EXPECT_EQ(ran, std::vector<int>{0});
}

}  // namespace
