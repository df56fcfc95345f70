#pragma once
// The five recording pages of the main window as data: their control names and settings
// sections, and the per-page chores that only move values between controls and the settings
// file (restore and save, the shared sound levels, the save-folder labels, the sliders that
// follow their combos). UI thread only.

#include <QString>
#include <array>

namespace ui {
class WindowImplBase;
}

class ModePages {
  public:
    // Pages of "setting_Tab".
    enum Page {
        kHome = 0,
        kGame = 1,
        kFullScreen = 2,
        kRegion = 3,
        kVideo = 4,
        kAudio = 5,
        kSchedule = 6
    };

    struct Controls {
        const char* section;
        const char* format;
        const char* quality;  // nullptr where the page has none
        const char* fps;
        const char* camera;
        const char* systemAudio;
        const char* microphone;
        const char* systemSlider;
        const char* microphoneSlider;
        const char* saveLabel;
        const char* browse;
        const char* record;
        // What a recording that runs or is paused shows on the page instead of its start: pause
        // or resume, stop, and the state with the recorded time (nullptr on the camera page,
        // whose recording has its own window).
        const char* playPause;
        const char* stop;
        const char* recordState;
    };
    // Pages 1-5; nullptr for the others.
    static const Controls* For(int page);
    static const std::array<Controls, 5>& All();

    // The page whose control this is (any of its names), or -1.
    static int PageOfControl(const QString& name);

    explicit ModePages(ui::WindowImplBase& window) : window_(window) {}

    // Start-up, after the skin's and the window's own defaults: the shared levels
    // (COMMON/SYSTEMAUDIO, MICROPHONE) on every page, then each page's own section over them,
    // then the sliders shown or hidden by their combos. What a page stored wins.
    void Restore() const;
    // Each page's section, in page order, in one rewrite of the settings file.
    void Save() const;
    // A slider the user moved: every page's slider of that kind follows, with its tooltip, and
    // the shared level is stored. False when `name` is no sound slider.
    bool SyncSlider(const QString& name, int value) const;
    // A sound combo changed: its slider shows unless the combo reads "关闭". False when `name`
    // is no sound combo.
    bool FollowCombo(const QString& name) const;
    void SetSaveFolder(const QString& folder) const;

    // The page's sound choices.
    bool SystemSoundOn(int page) const;
    bool MicrophoneOn(int page) const;
    int SystemSoundLevel(int page) const;
    int MicrophoneLevel(int page) const;

  private:
    ui::WindowImplBase& window_;
};
