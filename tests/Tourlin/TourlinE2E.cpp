// The first-run guide as a user meets it: the real Tourlin (and the real recorder) on the test
// display, clicked with xdotool, its window compared with its pictures pixel for pixel.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "StartedPrograms.h"
#include "TempHome.h"
#include "platform/IniFile.h"

namespace {

namespace fs = std::filesystem;

// The folder of the built programs, given as a compile-time macro.
const std::string kBin = CAPVANE_BIN_DIR;
const std::string kGuide = kBin + "/Tourlin";
// Holds the reference pictures page1.png to page5.png and btnfinish.png.
const std::string kPictures = kBin + "/layoutguide/image/";

// Where "btnnext" is on each page (left, top, right, bottom) and the close button of the skin.
const QRect kNext[5] = {
    QRect(QPoint(339, 216), QPoint(418, 260)), QRect(QPoint(374, 329), QPoint(453, 373)),
    QRect(QPoint(890, 387), QPoint(969, 431)), QRect(QPoint(777, 385), QPoint(856, 429)),
    QRect(QPoint(842, 378), QPoint(921, 422))};
// Window-relative, like kNext. QRect(QPoint, QPoint) includes both corners, so kNext[0] is 80 by
// 45 pixels with its center at (378, 238).
const QRect kClose(960, 10, 30, 30);

// Runs the command through popen and returns everything it printed, reading until fread gives 0;
// the result is empty if the command cannot start.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// xcb_connect with null uses the DISPLAY environment; a failed connection is still returned, so
// both the pointer and its error state are checked.
bool HaveDisplay() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    return ok;
}

class TourlinE2E : public testing::Test {
  protected:
    // QT_QPA_PLATFORM=xcb makes every Qt program started afterwards open real X windows that
    // xdotool can find and the import command can capture.
    void SetUp() override {
        if (!HaveDisplay()) GTEST_SKIP() << "no X display";
        // Our own program home and runtime folder: our own lock.
        home_.emplace(testsupport::TempHomeOptions{.user = true, .runtime = true});
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    // The programs are stopped before the temporary home goes, so none of them is still using it.
    void TearDown() override {
        programs_.KillAll();
        home_.reset();
    }

    // The visible window of a process, or of a program by its class; 0 when none appears.
    static unsigned long Window(const std::string& how, int seconds = 15) {
        // --sync waits until a match exists and timeout bounds that wait. xdotool prints one
        // window id per line, strtoul takes the first, and empty output gives 0.
        const std::string out =
            Shell("timeout " + std::to_string(seconds) + " xdotool search --sync --onlyvisible " +
                  how + " 2>/dev/null");
        return std::strtoul(out.c_str(), nullptr, 10);
    }
    static unsigned long WindowOf(pid_t pid) { return Window("--pid " + std::to_string(pid)); }
    // Reads lines such as X=12 from the --shell output; a missing key gives -1.
    static QRect Geometry(unsigned long window) {
        const std::string out =
            Shell("xdotool getwindowgeometry --shell " + std::to_string(window));
        auto value = [&](const char* key) {
            const size_t at = out.find(std::string(key) + "=");
            return at == std::string::npos ? -1
                                           : std::atoi(out.c_str() + at + std::strlen(key) + 1);
        };
        return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    }
    static void ClickAt(const QRect& window, const QRect& control) {
        // The window's screen position plus the control's center: a frame at (100, 50) clicks
        // kNext[0] at (478, 288).
        const QPoint at = window.topLeft() + control.center();
        std::system(("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
                     " click 1")
                        .c_str());
    }
    QImage Shot(unsigned long window) {
        const std::string file = home_->Root() + "/shot.png";
        // The screenshot goes through a file and is converted to RGB32, like the reference
        // pictures, so pixel() values compare directly.
        std::system(("import -window " + std::to_string(window) + " " + file).c_str());
        return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    }
    // Pixels of `picture`, placed at `at` in `shot`, that `shot` does not show (outside `skip`).
    static int Differences(const QImage& shot, const QImage& picture, QPoint at = {},
                           const QRect& skip = {}) {
        int differ = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QPoint p = at + QPoint(x, y);
                if (skip.contains(p)) continue;
                // A picture pixel that falls outside the shot counts as a difference, so a window
                // smaller than the picture never matches.
                if (!shot.rect().contains(p) || shot.pixel(p) != picture.pixel(x, y)) ++differ;
            }
        return differ;
    }
    // The window shows page `page`: its picture outside the button, until `ms` pass. The pointer
    // is taken off the window first: the close button lights up under it.
    bool ShowsPage(unsigned long window, int page, int ms = 5000) {
        std::system("xdotool mousemove 0 0");
        const QImage picture =
            QImage(QString::fromStdString(kPictures + "page" + std::to_string(page + 1) + ".png"))
                .convertToFormat(QImage::Format_RGB32);
        // Looks every 100 ms, 51 times for 5000 ms, because page changes and first drawing arrive
        // after the click. last_ keeps the final count for the failure message.
        for (int waited = 0; waited <= ms; waited += 100) {
            last_ = Differences(Shot(window), picture, {}, kNext[page]);
            if (last_ == 0) return true;
            ::usleep(100000);
        }
        return false;
    }
    // Sends the window manager's close request (WM_DELETE_WINDOW), as a close box does.
    static void CloseByWindowManager(unsigned long window) {
        // Opens its own X connection, separate from the xdotool calls.
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        auto atom = [c](const char* name) {
            // only_if_exists is 0, so the atom is created if missing; a failed reply gives
            // XCB_ATOM_NONE, and free of a null reply does nothing.
            auto* reply = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
            return a;
        };
        // The ICCCM client message: format 32, type WM_PROTOCOLS, the protocol atom in data32[0]
        // and a timestamp in data32[1]. An empty event mask delivers it to the client that created
        // the window.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window);
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Checked: the server has dealt with it before the connection goes.
        free(xcb_request_check(
            c, xcb_send_event_checked(c, 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT,
                                      reinterpret_cast<const char*>(&event))));
        xcb_disconnect(c);
    }

    // optional, so SetUp can skip before any home exists and TearDown can end it explicitly.
    std::optional<testsupport::TempHome> home_;
    testsupport::StartedPrograms programs_;
    int last_ = 0;  // differing pixels at the last look
};

// Clicks each page's btnnext in turn. The last page must also show btnfinish at kNext[4]'s
// top-left, and the fifth click must end the guide with status 0.
TEST_F(TourlinE2E, EveryClickMovesOnAndTheFifthEndsTheGuide) {
    const pid_t guide = programs_.Start(kGuide);
    const unsigned long window = WindowOf(guide);
    ASSERT_NE(window, 0u);
    const QRect frame = Geometry(window);
    EXPECT_EQ(frame.size(), QSize(1000, 480));
    // xdotool prints the title with a trailing newline.
    EXPECT_EQ(Shell("xdotool getwindowname " + std::to_string(window)), "Quillo录屏软件\n");
    for (int page = 0; page < 5; ++page) {
        ASSERT_TRUE(ShowsPage(window, page)) << "page " << page << ": " << last_ << " pixels";
        if (page == 4) {
            const QImage finish = QImage(QString::fromStdString(kPictures + "btnfinish.png"))
                                      .convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(Differences(Shot(window), finish, kNext[4].topLeft()), 0);
        }
        // The frame measured at the start serves every click, so the window is expected to stay
        // put.
        ClickAt(frame, kNext[page]);
    }
    EXPECT_EQ(programs_.WaitExit(guide, 10000), 0);
}

// Both ways of closing must end with 0: the skin's close button on the second page, then the
// window manager's close request on the first page of a new guide.
TEST_F(TourlinE2E, CloseButtonAndTheWindowManagersCloseEndWithZero) {
    pid_t guide = programs_.Start(kGuide);
    unsigned long window = WindowOf(guide);
    ASSERT_NE(window, 0u);
    const QRect frame = Geometry(window);
    ClickAt(frame, kNext[0]);
    ASSERT_TRUE(ShowsPage(window, 1)) << last_;
    ClickAt(frame, kClose);
    EXPECT_EQ(programs_.WaitExit(guide, 10000), 0);

    guide = programs_.Start(kGuide);
    window = WindowOf(guide);
    ASSERT_NE(window, 0u);
    // When the first page never matches, lists the position, size and map state of every window of
    // the process before failing.
    if (!ShowsPage(window, 0)) {
        std::system(("for w in $(xdotool search --pid " + std::to_string(guide) +
                     "); do xwininfo -id $w | grep -E 'xwininfo|Absolute|Width|Height|Map State'; "
                     "done; echo found " +
                     std::to_string(window))
                        .c_str());
        FAIL() << last_;
    }
    CloseByWindowManager(window);
    EXPECT_EQ(programs_.WaitExit(guide, 10000), 0);
}

// A second guide, or a guide started beside the recorder, must end with 1 and never create a
// window. Writing ISINSTALLED=1 before starting the recorder lets it open its own window directly,
// unlike the first-start test.
TEST_F(TourlinE2E, NeverBesideAnotherGuideOrARecorder) {
    const pid_t first = programs_.Start(kGuide);
    ASSERT_NE(WindowOf(first), 0u);
    const pid_t second = programs_.Start(kGuide);
    EXPECT_EQ(programs_.WaitExit(second, 10000), 1);
    // Without --onlyvisible, empty output means the process has no window at all, mapped or not.
    EXPECT_EQ(Shell("xdotool search --pid " + std::to_string(second)), "");
    ::kill(first, SIGTERM);
    // Its exit status after SIGTERM is not checked here; the recorder's, at the end, must be 0.
    programs_.WaitExit(first, 10000);

    platform::IniFile(home_->HomeFile("Capvane.ini")).Write("COMMON", "ISINSTALLED", "1");
    const pid_t recorder = programs_.Start(kBin + "/Capvane");
    ASSERT_NE(WindowOf(recorder), 0u);
    const pid_t beside = programs_.Start(kGuide);
    EXPECT_EQ(programs_.WaitExit(beside, 10000), 1);
    EXPECT_EQ(Shell("xdotool search --pid " + std::to_string(beside)), "");
    ::kill(recorder, SIGTERM);
    EXPECT_EQ(programs_.WaitExit(recorder, 10000), 0);
}

// The guide is found by class, not by pid, because the recorder starts it as another process. The
// recorder stays without a visible window until the fifth click, then shows its own, and a second
// start shows only the recorder.
TEST_F(TourlinE2E, FirstStartOfTheRecorderShowsTheGuideFirstAndOnce) {
    const pid_t recorder = programs_.Start(kBin + "/Capvane");
    const unsigned long guide = Window("--classname Tourlin");
    ASSERT_NE(guide, 0u);
    // The recorder waits for the guide: no window of its own yet.
    EXPECT_EQ(Shell("xdotool search --onlyvisible --pid " + std::to_string(recorder)), "");
    const QRect frame = Geometry(guide);
    for (int page = 0; page < 5; ++page) {
        ASSERT_TRUE(ShowsPage(guide, page)) << "page " << page << ": " << last_;
        ClickAt(frame, kNext[page]);
    }
    ASSERT_NE(WindowOf(recorder), 0u);
    ::kill(recorder, SIGTERM);
    ASSERT_EQ(programs_.WaitExit(recorder, 10000), 0);

    // The second start: the recorder's window, and no guide.
    const pid_t again = programs_.Start(kBin + "/Capvane");
    ASSERT_NE(WindowOf(again), 0u);
    EXPECT_EQ(Shell("xdotool search --onlyvisible --classname Tourlin"), "");
    ::kill(again, SIGTERM);
    EXPECT_EQ(programs_.WaitExit(again, 10000), 0);
}

// Without a window to show, the guide says why in one line and ends with 2 at once.
TEST(TourlinTest, ASkinThatCannotMakeTheGuideEndsWithTwo) {
    // Only a runtime folder, and a copy of the guide in its own bin, so the layoutguide folder
    // beside it can be changed or removed without touching the built one.
    testsupport::TempHome home({.runtime = true});
    const fs::path dir = fs::path(home.Root()) / "bin";
    fs::create_directories(dir);
    fs::copy_file(kGuide, dir / "Tourlin");
    const std::string skin = testsupport::ReadFile(kBin + "/layoutguide/MainUI.xml");
    struct Case {
        const char* what;
        std::string mainUi;  // "" for no layoutguide folder at all
        const char* said;
    };
    // Renames name="X" to name="otherX", so the skin still loads but lacks that control. The
    // replaced span is 6 + name + 1 characters: 14 for "btnnext".
    auto without = [&](const std::string& name) {
        std::string text = skin;
        const size_t at = text.find("name=\"" + name + "\"");
        text.replace(at, 6 + name.size() + 1, "name=\"other" + name + "\"");
        return text;
    };
    // Each case pairs a broken skin with the text expected in the guide's message.
    const Case cases[] = {
        {"no layoutguide", "", "no layoutguide folder"},
        {"not a skin", "<ui", "cannot load the guide's skin"},
        {"no tabpage", without("tabpage"), "m_lpTab"},
        {"no btnnext", without("btnnext"), "m_lpBtn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "layoutguide");
        if (!c.mainUi.empty()) {
            fs::copy(kBin + "/layoutguide", dir / "layoutguide", fs::copy_options::recursive);
            testsupport::WriteFile(dir / "layoutguide" / "MainUI.xml", c.mainUi);
        }
        const std::string err = home.Root() + "/err.txt";
        // The offscreen platform needs no display, timeout bounds a guide that never ends, and
        // stderr goes to a file.
        const int status = std::system(
            ("QT_QPA_PLATFORM=offscreen timeout 20 " + (dir / "Tourlin").string() + " 2>" + err)
                .c_str());
        // A guide killed by a signal fails here, and one stopped by timeout exits with 124 rather
        // than 2.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        std::string said = testsupport::ReadFile(err);
        // One line of ours (Qt may add its own warnings before it).
        const size_t ours = said.rfind("Tourlin: ");
        ASSERT_NE(ours, std::string::npos) << said;
        said = said.substr(ours);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // Exactly one newline from that point on: the message is a single line.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

}  // namespace
