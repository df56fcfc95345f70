// The camera preview in a host window on the test display, and the recorder's clean-up over
// many open/close cycles.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "CameraTestTools.h"
#include "engine/EngineCodes.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;

// In an AddressSanitizer build: the desktop bus library keeps one buffer from SDL's start for the
// life of the process; everything else must be freed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// A plain window on $DISPLAY, as a native host widget would be.
class HostWindow {
  public:
    HostWindow(int w, int h) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, w, h, 0, 0, 0x000000);
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~HostWindow() {
        if (!display_) return;
        if (window_) XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool ok() const { return display_ && window_; }
    Window Focus() const {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus;
    }
    uintptr_t id() const { return window_; }
    void Resize(int w, int h) {
        XResizeWindow(display_, window_, w, h);
        XSync(display_, False);
    }
    void Destroy() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        window_ = 0;
    }
    camtest::Rgb Pixel(int x, int y) {
        XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-1, -1, -1};
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                static_cast<int>(p & 0xff)};
    }
    // Waits up to five seconds for the pixel to look red.
    bool TurnsRed(int x, int y) {
        for (int i = 0; i < 250; ++i) {
            const camtest::Rgb p = Pixel(x, y);
            if (p.r > 200 && p.g < 60 && p.b < 60) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

  private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

size_t Entries(const char* folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

class CameraPreviewE2E : public camtest::HomeTest {
  protected:
    static void SetUpTestSuite() { XInitThreads(); }
};

TEST_F(CameraPreviewE2E, ThePreviewFillsItsHostAndFollowsItsSize) {
    HostWindow host(320, 240);
    ASSERT_TRUE(host.ok()) << "no X display";
    // The device list decides: the last camera that is not the screen device.
    auto rec = Engine({Device(camtest::ColorCamera("blue"), engine::DeviceKind::Video),
                       Device(camtest::ColorCamera("red"), engine::DeviceKind::Video),
                       Device("capvane_mic", engine::DeviceKind::Audio)});
    const Window focus = host.Focus();
    ASSERT_EQ(rec->ShowCameraWindow(host.id()), 0);
    EXPECT_TRUE(host.TurnsRed(160, 120));
    EXPECT_TRUE(host.TurnsRed(318, 238));
    host.Resize(640, 360);
    EXPECT_TRUE(host.TurnsRed(630, 350));
    EXPECT_EQ(rec->CameraLastError(), 0);
    EXPECT_EQ(rec->CloseCameraWindow(), 0);
    // The preview's SDL window is gone: the host may go at once.
    host.Destroy();
    // The keyboard focus stayed where it was: the desktop's keys still go somewhere.
    EXPECT_EQ(host.Focus(), focus);
}

TEST_F(CameraPreviewE2E, WithoutACameraTheScreenDeviceShowsTheScreen) {
    auto rec = Engine({Device("screen-capture-recorder", engine::DeviceKind::Video)});
    rec->AddWatermarkInCamera(0, 0, nullptr);
    ASSERT_EQ(rec->ShowCameraWindow(0), 0);
    ASSERT_EQ(rec->StartRecordCamera(File("s.mp4").c_str(), 320, 180, false, false, 0, 0), 0);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(rec->CloseRecordCamera(), 0);
    EXPECT_EQ(rec->CloseCameraWindow(), 0);
    EXPECT_NEAR(camtest::Duration(File("s.mp4"), "v:0"), 1.0, 0.2);
}

TEST_F(CameraPreviewE2E, OpeningAndClosingManyTimesLeavesNoThreadsOrDescriptors) {
    HostWindow host(320, 240);
    ASSERT_TRUE(host.ok()) << "no X display";
    auto rec = Engine({Device("capvane_mic", engine::DeviceKind::Audio)});
    // A first cycle loads what stays loaded (libraries, fonts, the sound server's thread pool).
    auto cycle = [&](int i) {
        ASSERT_EQ(rec->OpenRecodeWindow(host.id(), camtest::kTestCamera.c_str(), 320, 240), 0);
        rec->AddWatermarkInCamera(i % 3 == 2 ? 1 : 0, i % 4, "cycle");
        const std::string out = File("c" + std::to_string(i % 2) + (i % 2 ? ".flv" : ".mp4"));
        ASSERT_EQ(rec->StartRecordCamera(out.c_str(), 320, 240, i % 2 == 0, i % 3 == 0, 0, 0), 0);
        std::this_thread::sleep_for(300ms);
        if (i % 2) rec->PauseRecordCamera(true);
        ASSERT_EQ(rec->CloseRecordCamera(), 0);
        ASSERT_EQ(rec->CLoseRecodeWindow(), 0);
    };
    cycle(0);
    const size_t threads = Entries("/proc/self/task"), descriptors = Entries("/proc/self/fd");
    for (int i = 1; i <= 8; ++i) cycle(i);
    EXPECT_EQ(Entries("/proc/self/task"), threads);
    EXPECT_EQ(Entries("/proc/self/fd"), descriptors);
}

}  // namespace
