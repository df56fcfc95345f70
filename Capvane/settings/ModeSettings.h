/*
 * Reads and writes one recording page's choices through SettingsStore's protected Read and Write,
 * always in the section given at construction. Each getter returns the stored text or its fixed
 * default, and each setter writes at once. The object holds only the section name. Building one
 * also runs SettingsStore's constructor.
 */
#pragma once
// The last choices of one recording page, in its own section of the settings file. Combo values
// are the visible item texts, slider values decimal text. Stateless like SettingsStore.

#include <string>
#include <string_view>

#include "settings/SettingsStore.h"

class ModeSettings : public SettingsStore {
  public:
    // Section names for the pages; the class itself never uses them, callers pass one to the
    // constructor.
    static constexpr std::string_view kGameMode = "PGGAMEMODE";
    static constexpr std::string_view kFullScreen = "PGFULLSCREEN";
    static constexpr std::string_view kRegion = "PGREGION";
    static constexpr std::string_view kVideo = "PGVIDEO";
    static constexpr std::string_view kAudio = "PGAUDIO";

    // Copies the view into section_, so the caller's text need not outlive the object.
    explicit ModeSettings(std::string_view section) : section_(section) {}

    const std::string& Section() const { return section_; }

    // A default applies when the file, section or key is missing.
    std::string GetFormat() const { return Read(section_, "Format", "mp4"); }
    void SetFormat(std::string_view v) const { Write(section_, "Format", v); }
    std::string GetResolution() const { return Read(section_, "Resolution", "高清"); }
    void SetResolution(std::string_view v) const { Write(section_, "Resolution", v); }
    std::string GetFps() const { return Read(section_, "Fps", "30 fps"); }
    void SetFps(std::string_view v) const { Write(section_, "Fps", v); }
    std::string GetCamera() const { return Read(section_, "Camera", "关闭"); }
    void SetCamera(std::string_view v) const { Write(section_, "Camera", v); }
    std::string GetAudio() const { return Read(section_, "Audio", "关闭"); }
    void SetAudio(std::string_view v) const { Write(section_, "Audio", v); }
    std::string GetMic() const { return Read(section_, "Mic", "关闭"); }
    void SetMic(std::string_view v) const { Write(section_, "Mic", v); }
    // The slider levels are decimal text, "0" when unset; callers can turn them into numbers with
    // TextToInt.
    std::string GetAudioValue() const { return Read(section_, "AudioValue", "0"); }
    void SetAudioValue(std::string_view v) const { Write(section_, "AudioValue", v); }
    std::string GetMicValue() const { return Read(section_, "MicValue", "0"); }
    void SetMicValue(std::string_view v) const { Write(section_, "MicValue", v); }

  private:
    std::string section_;
};
