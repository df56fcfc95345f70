#pragma once
// The recorder's settings file (<program home>/Capvane.ini), one getter and setter per key.
//
// Stateless: a store holds no values, every getter reads the file and every setter writes it at
// once, so two windows looking at one key always agree; stores are cheap to make on the stack
// wherever a value is needed, on any thread (the file is written under a lock and replaced
// atomically, see platform::IniFile). A missing file, section or key reads as the key's default;
// a failed write is not reported and the value simply does not persist. Texts are UTF-8 and are
// kept as the user chose them; comparisons the callers make ("开启", "alt") ignore case.

#include <string>
#include <string_view>

#include "platform/IniFile.h"

class SettingsStore {
  public:
    // Also fills COMMON/SAVEPATH when it is empty: the videos folder + "/录屏文件" (created).
    SettingsStore();
    virtual ~SettingsStore() = default;

    const std::string& FileName() const { return ini_.Path(); }

    // Leading blanks, a sign and decimal digits, like the C conversion; 0 for anything else.
    static int TextToInt(std::string_view text);

    // COMMON
    // When the key is empty at read time: the program home + "/videolog", created and stored.
    std::string GetSavePath() const;
    void SetSavePath(std::string_view path) const;
    int GetShowMouse() const;
    void SetShowMouse(bool show) const;
    std::string GetSystemAudio() const;
    void SetSystemAudio(std::string_view level) const;
    std::string GetMicrophone() const;
    void SetMicrophone(std::string_view level) const;
    bool GetShowExit() const;  // true unless the text begins with "0"
    void SetShowExit(bool show) const;
    std::string GetHideSelectedFrame() const;
    void SetHideSelectedFrame(std::string_view value) const;
    int GetRnOffX() const;
    void SetRnOffX(std::string_view value) const;
    int GetRnOffY() const;
    void SetRnOffY(std::string_view value) const;
    int GetDebugLog() const;
    void SetDebugLog(bool on) const;
    bool GetIsInstalled() const;  // non-zero integer value
    void SetIsInstalled() const;

    // SETUPCOMMON
    std::string GetCountdown() const;
    void SetCountdown(std::string_view value) const;
    std::string GetExitOption() const;
    void SetExitOption(std::string_view value) const;
    std::string GetWatermark() const;
    void SetWatermark(std::string_view value) const;
    // WATERMARK as the kind it names: "0" none, "1" text, "2" picture; any other value names
    // none of them (and adds no watermark at all, not even "none").
    enum class WatermarkKind { kNone = 0, kText = 1, kPicture = 2, kUnknown = -1 };
    WatermarkKind GetWatermarkKind() const;
    std::string GetWatermarkPos() const;
    int GetWatermarkPosInt() const;
    void SetWatermarkPos(std::string_view value) const;
    std::string GetWatermarkText() const;
    void SetWatermarkText(std::string_view text) const;
    std::string GetWatermarkPicFileName() const;
    void SetWatermarkPicFileName(std::string_view path) const;

    // SHORTCUT: "modifier,key", e.g. "ALT,s"
    std::string GetShortcutPlay() const;
    void SetShortcutPlay(std::string_view value) const;
    std::string GetShortcutStop() const;
    void SetShortcutStop(std::string_view value) const;
    std::string GetShortcutShowMain() const;
    void SetShortcutShowMain(std::string_view value) const;

    // SCHEDULE
    int GetIsRepeat() const;
    void SetIsRepeat(int repeat) const;

    // LINKS: the product's web addresses (the home page, the customer-service chat, the help
    // page); only http and https ones are ever opened (ProductLinks).
    std::string GetHomePage() const;
    std::string GetServicePage() const;
    std::string GetHelpPage() const;
    // LINKS: the page where a user downloads the newest version by hand when an update cannot
    // be installed; only an https address is ever opened.
    std::string GetDownloadPage() const;

    // VIDEO: the engine's diagnostic flags, never written by the program.
    int GetRecordOut() const;
    int GetBetaLog() const;

  protected:
    std::string Read(std::string_view section, std::string_view key, std::string_view defaultValue,
                     size_t maxChars = 1000) const;
    void Write(std::string_view section, std::string_view key, std::string_view value) const;

  private:
    platform::IniFile ini_;
};
