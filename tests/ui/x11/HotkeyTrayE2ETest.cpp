#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "../ui/TestWnd.h"
#include "ui/CMenuWnd.h"
#include "ui/CTrayIcon.h"
#include "ui/GlobalHotkeys.h"

extern bool g_haveDisplay;

namespace {

using ui::GlobalHotkeys;

class X11E2E : public testing::Test {
  protected:
    void SetUp() override {
        if (!g_haveDisplay) GTEST_SKIP() << "no X display";
        if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "no xdotool";
        ASSERT_TRUE(wnd_.Create(nullptr, "hotkeys"));
        wnd_.onMessage = [this](unsigned message, ui::WParam w, ui::LParam l) -> ui::LRESULT {
            if (message == ui::WM_HOTKEY) hotkeys_.push_back({static_cast<int>(w), l});
            return 0;
        };
    }
    void TearDown() override { GlobalHotkeys::Instance().UnregisterAll(wnd_.GetHWND()); }

    static void Xdotool(const QStringList& args) {
        ASSERT_EQ(QProcess::execute("xdotool", args), 0) << args.join(' ').toStdString();
    }
    // Lets the X events in; the deadline only bounds a failing run.
    void WaitForHotkeys(size_t count) {
        for (int i = 0; i < 500 && hotkeys_.size() < count; ++i) QTest::qWait(10);
        QTest::qWait(100);  // and a moment for any extra (wrong) one to show up
    }

    TestWnd wnd_;
    std::vector<std::pair<int, ui::LParam>> hotkeys_;
};

using HotkeyE2E = X11E2E;
using TrayE2E = X11E2E;
using MenuE2E = X11E2E;

TEST_F(HotkeyE2E, RealKeyEventsReachTheRegisteredWindowWithLocksOnOrOff) {
    auto hotkey = GlobalHotkeys::Parse("ALT,s");
    ASSERT_EQ(GlobalHotkeys::Instance().Register(wnd_.GetHWND(), 7, *hotkey),
              GlobalHotkeys::Result::kOk);
    const ui::LParam lParam = GlobalHotkeys::MOD_ALT | ('S' << 16);

    Xdotool({"key", "alt+s"});
    WaitForHotkeys(1);
    ASSERT_EQ(hotkeys_.size(), 1u);
    EXPECT_EQ(hotkeys_[0], std::make_pair(7, lParam));

    Xdotool({"key", "Num_Lock"});
    Xdotool({"key", "alt+s"});
    Xdotool({"key", "Num_Lock"});
    Xdotool({"key", "Caps_Lock"});
    Xdotool({"key", "alt+s"});
    Xdotool({"key", "Caps_Lock"});
    WaitForHotkeys(3);
    EXPECT_EQ(hotkeys_.size(), 3u);

    // Another key or another modifier is not the hotkey; after unregistering nothing arrives.
    // A second hotkey pressed last marks the end: once it is in, the others were handled.
    ASSERT_EQ(
        GlobalHotkeys::Instance().Register(wnd_.GetHWND(), 8, *GlobalHotkeys::Parse("shift,z")),
        GlobalHotkeys::Result::kOk);
    ASSERT_TRUE(GlobalHotkeys::Instance().Unregister(wnd_.GetHWND(), 7));
    Xdotool({"key", "alt+d", "ctrl+s", "alt+s", "shift+z"});
    WaitForHotkeys(4);
    ASSERT_EQ(hotkeys_.size(), 4u);
    EXPECT_EQ(hotkeys_[3].first, 8);
}

TEST_F(HotkeyE2E, HoldingTheKeysReportsOnePress) {
    ASSERT_EQ(GlobalHotkeys::Instance().Register(wnd_.GetHWND(), 1, *GlobalHotkeys::Parse("ALT,h")),
              GlobalHotkeys::Result::kOk);
    Xdotool({"keydown", "alt+h"});
    QTest::qWait(900);  // longer than the server's auto-repeat delay
    Xdotool({"keyup", "alt+h"});
    WaitForHotkeys(1);
    EXPECT_EQ(hotkeys_.size(), 1u);
}

TEST_F(HotkeyE2E, APairThatIsTakenIsRefusedWithoutEndingTheProcess) {
    auto pair = *GlobalHotkeys::Parse("ctrl,q");
    ASSERT_EQ(GlobalHotkeys::Instance().Register(wnd_.GetHWND(), 1, pair),
              GlobalHotkeys::Result::kOk);
    // The same pair again, for this or another window.
    TestWnd other;
    ASSERT_TRUE(other.Create(nullptr, ""));
    EXPECT_EQ(GlobalHotkeys::Instance().Register(other.GetHWND(), 2, pair),
              GlobalHotkeys::Result::kTaken);
    ASSERT_TRUE(GlobalHotkeys::Instance().Unregister(wnd_.GetHWND(), 1));

    // Held by another X client: the server refuses our grab.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t* code = xcb_key_symbols_get_keycode(symbols, 'q');
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_grab_key_checked(c, 0, root, XCB_MOD_MASK_CONTROL, *code,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(GlobalHotkeys::Instance().Register(wnd_.GetHWND(), 1, pair),
              GlobalHotkeys::Result::kTaken);
    QTest::qWait(50);  // any stray X error would be handled now
    std::free(code);
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);  // the other client goes, and its grab with it
    QTest::qWait(50);
    EXPECT_EQ(GlobalHotkeys::Instance().Register(wnd_.GetHWND(), 1, pair),
              GlobalHotkeys::Result::kOk);
}

// Sees the notice of one keyboard map change on the program's X connection (the core one, or
// the XKEYBOARD extension's, which a toolkit speaking that extension gets instead), known by the
// keys it names, to wait until the program has handled it.
class MapChangeWatch : public QAbstractNativeEventFilter {
  public:
    explicit MapChangeWatch(xcb_connection_t* c) {
        auto* xkb = xcb_query_extension_reply(
            c, xcb_query_extension(c, std::strlen("XKEYBOARD"), "XKEYBOARD"), nullptr);
        if (xkb && xkb->present) xkbEvent_ = xkb->first_event;
        std::free(xkb);
        qApp->installNativeEventFilter(this);
    }
    ~MapChangeWatch() override { qApp->removeNativeEventFilter(this); }
    // The change to wait for: `count` keys from `first`.
    void Expect(int first, int count) {
        first_ = first;
        count_ = count;
        seen_ = false;
    }
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override {
        const auto* bytes = static_cast<const uint8_t*>(message);
        const int type = bytes[0] & 0x7f;
        if (type == XCB_MAPPING_NOTIFY) {
            const auto* mapping = static_cast<const xcb_mapping_notify_event_t*>(message);
            seen_ = seen_ || (mapping->request == XCB_MAPPING_KEYBOARD &&
                              mapping->first_keycode == first_ && mapping->count == count_);
        } else if (xkbEvent_ > 0 && type == xkbEvent_ && bytes[1] == 1) {
            // XkbMapNotify: its first key symbol and their number at bytes 14 and 15.
            seen_ = seen_ || (bytes[14] == first_ && bytes[15] == count_);
        }
        return false;
    }
    // Until the change's notice came and what its handling queued has run (the program's
    // filter saw it in the same dispatch and queued its new grabs then).
    bool WaitHandled() {
        if (!QTest::qWaitFor([&] { return seen_; }, 5000)) return false;
        bool ran = false;
        QMetaObject::invokeMethod(
            qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
        return QTest::qWaitFor([&] { return ran; }, 5000);
    }

  private:
    int xkbEvent_ = -1;
    int first_ = 0, count_ = 0;
    bool seen_ = false;
};

// The keysym of a hotkey moves to another key (another layout, xmodmap): the grab follows it,
// and comes back when the map does.
TEST_F(HotkeyE2E, TheGrabFollowsTheKeysymWhenTheKeyboardMapChanges) {
    ASSERT_EQ(GlobalHotkeys::Instance().Register(wnd_.GetHWND(), 3, *GlobalHotkeys::Parse("ALT,s")),
              GlobalHotkeys::Result::kOk);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    auto* map = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
    ASSERT_NE(map, nullptr);
    const int per = map->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    // The key of "s", and a key that produces nothing.
    int sKey = -1, spare = -1;
    for (int i = 0; i < count; ++i) {
        bool empty = true;
        for (int j = 0; j < per; ++j) {
            if (syms[i * per + j] == 's' && sKey < 0) sKey = first + i;
            empty = empty && syms[i * per + j] == 0;
        }
        if (empty && spare < 0 && first + i > 8) spare = first + i;
    }
    ASSERT_GT(sKey, 0);
    ASSERT_GT(spare, 0);
    // Both keys in one request, so that one change (one notice) moves the keysym; `extra` keys
    // more than the two need, unchanged, tell the notices of two changes apart.
    std::vector<xcb_keysym_t> keys(syms, syms + count * per);
    MapChangeWatch watch(c);
    const auto setKeys = [&](const std::vector<xcb_keysym_t>& sKeySyms,
                             const std::vector<xcb_keysym_t>& spareSyms, int extra) {
        std::copy(sKeySyms.begin(), sKeySyms.end(), keys.begin() + (sKey - first) * per);
        std::copy(spareSyms.begin(), spareSyms.end(), keys.begin() + (spare - first) * per);
        const int low = std::min(sKey, spare), keyCount = std::abs(sKey - spare) + 1 + extra;
        watch.Expect(low, keyCount);
        xcb_change_keyboard_mapping(c, uint8_t(keyCount), uint8_t(low), uint8_t(per),
                                    keys.data() + (low - first) * per);
        xcb_flush(c);
    };
    ASSERT_LT(std::max(sKey, spare) + 1, first + count);
    const std::vector<xcb_keysym_t> sSyms(syms + (sKey - first) * per,
                                          syms + (sKey - first + 1) * per);
    const std::vector<xcb_keysym_t> none(per, 0);
    std::vector<xcb_keysym_t> moved(per, 0);
    moved[0] = 's';
    moved[1] = 'S';
    setKeys(none, moved, 0);
    ASSERT_TRUE(watch.WaitHandled());  // the map change reached the program, which grabbed again
    Xdotool({"key", "alt+s"});
    WaitForHotkeys(1);
    EXPECT_EQ(hotkeys_.size(), 1u);

    setKeys(sSyms, none, 1);
    ASSERT_TRUE(watch.WaitHandled());
    Xdotool({"key", "alt+s"});
    WaitForHotkeys(2);
    EXPECT_EQ(hotkeys_.size(), 2u);
    std::free(map);
    xcb_disconnect(c);
}

// The red of the icon's picture in its place on the screen.
int RedIn(const QRect& area) {
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            red += p.red() > 200 && p.green() < 60 && p.blue() < 60;
        }
    return red;
}

// The blank drawn in the icon's place: one colour (the tray's), none of the picture's red.
bool BlankIn(const QRect& area) {
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0)) return false;
    return RedIn(area) == 0;
}

// Without a tray the icon keeps the state the program gave it: a tray that comes later shows it
// as last set (hidden: the blank), and the blink goes on from there, to the picture and back.
TEST_F(TrayE2E, ADisplayWithoutATrayKeepsTheBlinkState) {
    if (QStandardPaths::findExecutable("trayer").isEmpty()) GTEST_SKIP() << "no trayer";
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    QPixmap red(32, 32);
    red.fill(Qt::red);
    ui::CTrayIcon tray;
    ASSERT_TRUE(tray.CreateTrayIcon(wnd_.GetHWND(), QIcon(red), "tray", 9217));
    for (const bool show : {false, true, false}) tray.SetShowIcon(show);

    QProcess trayer;
    trayer.start("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                            "--width", "120", "--heighttype", "pixel", "--height", "32",
                            "--transparent", "false", "--tint", "0x303030"});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    // Embedded: the icon has its place in the panel at the bottom of the screen.
    QRect area;
    const auto placed = [&] {
        area = tray.NativeIcon() ? tray.NativeIcon()->geometry() : QRect();
        return area.width() > 4 && area.top() > 0;
    };
    ASSERT_TRUE(QTest::qWaitFor(placed, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return BlankIn(area); }, 5000))
        << RedIn(area) << " red pixels";

    const auto blink = [&] { tray.SetShowIcon(!tray.IsVisible()); };
    blink();
    EXPECT_TRUE(QTest::qWaitFor([&] { return RedIn(area) >= 100; }, 5000))
        << RedIn(area) << " red pixels";
    blink();
    EXPECT_TRUE(QTest::qWaitFor([&] { return BlankIn(area); }, 5000))
        << RedIn(area) << " red pixels";
    tray.DeleteTrayIcon();
    trayer.terminate();
    trayer.waitForFinished(5000);
}

// Where a menu opens, on a real display (the offscreen platform shifts windows by a frame).
TEST_F(MenuE2E, AnchoredAtAPointAndKeptOnTheScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    using A = ui::CMenuWnd::Anchor;
    struct Case {
        A anchor;
        QPoint at;
        QPoint topLeft;  // for a 120 x 60 menu
    } cases[] = {
        {A::kTopLeft, QPoint(100, 80), QPoint(100, 80)},
        {A::kBottomRight, QPoint(300, 200), QPoint(180, 140)},
        {A::kCenter, QPoint(300, 200), QPoint(240, 170)},
        // Past the right and bottom edges: moved back in; past the top-left: likewise.
        {A::kTopLeft, area.bottomRight(), area.bottomRight() + QPoint(1, 1) - QPoint(120, 60)},
        {A::kBottomRight, area.topLeft() + QPoint(10, 10), area.topLeft()},
    };
    for (const Case& c : cases) {
        ui::CMenuWnd::Options options;
        options.anchor = c.anchor;
        QPointer<ui::CMenuWnd> menu = ui::CMenuWnd::CreateMenu(0, c.at, "SysMenu.xml", options);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->size(), QSize(120, 60));
        EXPECT_EQ(menu->pos(), c.topLeft) << int(c.anchor) << " " << c.at.x() << "," << c.at.y();
        menu->Close(ui::IDCANCEL);
        for (int i = 0; i < 100 && menu; ++i) QTest::qWait(5);
    }
}

}  // namespace
