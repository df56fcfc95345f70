#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <thread>

#include "TestWnd.h"
#include "platform/WindowMessages.h"

namespace {

constexpr unsigned kMessage = ui::WM_USER + 100;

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

}  // namespace
