/*
 * Checks that the settings store reads a built-in default for any key the ini file lacks, writes
 * each change straight into that file under its section, turns stored text into numbers and
 * booleans, keeps the lines of a hand-edited file, creates the save folder on first use, and keeps
 * per-mode sections apart. TextKeys lets one loop cover every plain text key with its getter and
 * setter. A store is built inside each test, so each test sees only the file state it sets up
 * itself.
 */
#include <functional>

#include "TempHome.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "settings/ModeSettings.h"
#include "settings/SettingsStore.h"

namespace {

using Store = SettingsStore;
using Getter = std::function<std::string(const Store&)>;
using Setter = std::function<void(const Store&, const std::string&)>;

// One row per text setting: the ini section and key it is stored under, the value read while the
// file has none, and the store's member getter and setter wrapped as std::function so all twelve
// rows share one call shape.
struct TextKey {
    const char *section, *key, *defaultValue;
    Getter get;
    Setter set;
};

// Shortcut defaults hold a modifier and a letter separated by a comma, and empty defaults mean the
// key reads as an empty string until set.
std::vector<TextKey> TextKeys() {
    return {
        {"COMMON", "SYSTEMAUDIO", "40", &Store::GetSystemAudio, &Store::SetSystemAudio},
        {"COMMON", "MICROPHONE", "40", &Store::GetMicrophone, &Store::SetMicrophone},
        {"COMMON", "HIDESELECTEDFRAME", "0", &Store::GetHideSelectedFrame,
         &Store::SetHideSelectedFrame},
        {"SETUPCOMMON", "COUNTDOWN", "0", &Store::GetCountdown, &Store::SetCountdown},
        {"SETUPCOMMON", "EXITOPTION", "0", &Store::GetExitOption, &Store::SetExitOption},
        {"SETUPCOMMON", "WATERMARK", "0", &Store::GetWatermark, &Store::SetWatermark},
        {"SETUPCOMMON", "WATERMARKPOS", "0", &Store::GetWatermarkPos, &Store::SetWatermarkPos},
        {"SETUPCOMMON", "WATERMARKTEXT", "", &Store::GetWatermarkText, &Store::SetWatermarkText},
        {"SETUPCOMMON", "WATERMARKPICFILENAME", "", &Store::GetWatermarkPicFileName,
         &Store::SetWatermarkPicFileName},
        {"SHORTCUT", "PLAY", "ALT,s", &Store::GetShortcutPlay, &Store::SetShortcutPlay},
        {"SHORTCUT", "STOP", "ALT,h", &Store::GetShortcutStop, &Store::SetShortcutStop},
        {"SHORTCUT", "SHOWMAIN", "ALT,m", &Store::GetShortcutShowMain, &Store::SetShortcutShowMain},
    };
}

class SettingsStoreTest : public testsupport::TempHomeTest {};

// The written value mixes CJK, a space and a comma, and must come back unchanged both through the
// getter and straight from the file via IniFile. A store that only cached the value in memory, or
// wrote it under another section, would fail the second check.
TEST_F(SettingsStoreTest, TextKeysHaveTheirDefaultsAndRoundTrip) {
    Store store;
    EXPECT_EQ(store.FileName(), File(platform::ProgramName() + ".ini"));
    for (const TextKey& k : TextKeys()) {
        EXPECT_EQ(k.get(store), k.defaultValue) << k.key;
        k.set(store, "水印 Text,1");
        EXPECT_EQ(k.get(store), "水印 Text,1") << k.key;
        // Every write lands in the file at once, under its section.
        EXPECT_EQ(platform::IniFile(store.FileName()).Read(k.section, k.key), "水印 Text,1")
            << k.key;
    }
}

// All defaults read as zero or false except ShowExit, which reads true. The setters take booleans,
// integers and text; "12px" reads back as 12 because only the leading number counts. ISREPEAT is
// stored under SCHEDULE, while the other keys checked here are under COMMON.
TEST_F(SettingsStoreTest, IntegerAndBooleanKeys) {
    Store store;
    EXPECT_EQ(store.GetShowMouse(), 0);
    EXPECT_EQ(store.GetDebugLog(), 0);
    EXPECT_EQ(store.GetRnOffX(), 0);
    EXPECT_EQ(store.GetRnOffY(), 0);
    EXPECT_EQ(store.GetIsRepeat(), 0);
    EXPECT_EQ(store.GetWatermarkPosInt(), 0);
    EXPECT_TRUE(store.GetShowExit());
    EXPECT_FALSE(store.GetIsInstalled());
    EXPECT_EQ(store.GetRecordOut(), 0);
    EXPECT_EQ(store.GetBetaLog(), 0);

    store.SetShowMouse(true);
    store.SetDebugLog(true);
    store.SetRnOffX("-8");
    store.SetRnOffY("12px");
    store.SetIsRepeat(1);
    store.SetWatermarkPos("3");
    store.SetShowExit(false);
    store.SetIsInstalled();
    platform::IniFile ini(store.FileName());
    EXPECT_EQ(ini.Read("COMMON", "SHOWMOUSE"), "1");
    EXPECT_EQ(ini.Read("COMMON", "SHOWEXIT"), "0");
    EXPECT_EQ(ini.Read("COMMON", "ISINSTALLED"), "1");
    EXPECT_EQ(ini.Read("SCHEDULE", "ISREPEAT"), "1");
    EXPECT_EQ(store.GetShowMouse(), 1);
    EXPECT_EQ(store.GetDebugLog(), 1);
    EXPECT_EQ(store.GetRnOffX(), -8);
    EXPECT_EQ(store.GetRnOffY(), 12);
    EXPECT_EQ(store.GetIsRepeat(), 1);
    EXPECT_EQ(store.GetWatermarkPosInt(), 3);
    EXPECT_FALSE(store.GetShowExit());
    EXPECT_TRUE(store.GetIsInstalled());
}

// The first loop rewrites SHOWEXIT on disk before each read, so every read goes to the file. Only
// "0" and "0abc" read as false, while an empty or non-numeric value reads as true. TextToInt skips
// leading spaces, takes a sign, stops at the first non-digit and gives 0 when no digit is found;
// "99999999999" overflows and is clamped to INT_MAX, 2147483647.
TEST_F(SettingsStoreTest, ShowExitAndNumbersReadLikeTheOriginalConversions) {
    Store store;
    platform::IniFile ini(store.FileName());
    for (auto [text, expected] : std::vector<std::pair<std::string, bool>>{
             {"0abc", false}, {"0", false}, {"", true}, {"x", true}, {"1", true}}) {
        ini.Write("COMMON", "SHOWEXIT", text);
        EXPECT_EQ(store.GetShowExit(), expected) << text;
    }
    for (auto [text, expected] : std::vector<std::pair<std::string, int>>{
             {"12", 12}, {"  -7", -7}, {"+3x", 3}, {"abc", 0}, {"", 0}, {"99999999999", INT_MAX}})
        EXPECT_EQ(Store::TextToInt(text), expected) << text;
}

// The file is written before the store exists and uses lowercase names, spaces around '=', a
// comment line, and "0x" for BETALOG, which reads as 0. Keys are still found in any letter case. A
// later write appends DEBUGLOG=1 to the existing [common] section and leaves every other line byte
// for byte.
TEST_F(SettingsStoreTest, EngineFlagsAreReadFromAHandEditedFile) {
    testsupport::WriteFile(
        File(platform::ProgramName() + ".ini"),
        "; edited by hand\n[video]\nrecordout = 1\nBETALOG=0x\n[common]\nsavepath=/keep/me\n");
    Store store;
    EXPECT_EQ(store.GetRecordOut(), 1);
    EXPECT_EQ(store.GetBetaLog(), 0);
    EXPECT_EQ(store.GetSavePath(), "/keep/me");
    store.SetDebugLog(true);
    EXPECT_EQ(testsupport::ReadFile(store.FileName()),
              "; edited by hand\n[video]\nrecordout = 1\nBETALOG=0x\n[common]\n"
              "savepath=/keep/me\nDEBUGLOG=1\n");
}

// With no ini file, the store fills the save path with a folder under the home's Videos directory
// and creates it. A second store, built after SetSavePath, reads the stored path instead of
// filling it again.
TEST_F(SettingsStoreTest, FirstStoreFillsTheSaveFolder) {
    EXPECT_FALSE(std::filesystem::exists(File(platform::ProgramName() + ".ini")));
    Store store;
    const std::string expected = root_ + "/user/Videos/录屏文件";
    EXPECT_EQ(store.GetSavePath(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    store.SetSavePath("/elsewhere");
    EXPECT_EQ(Store().GetSavePath(), "/elsewhere");  // a later store keeps the user's choice
}

// The fps written through kGameMode is seen by a new ModeSettings built from the lowercase text
// "pggamemode", and the file holds the setting under PGGAMEMODE. The audio mode still reads its
// own default, so each mode writes only to its own section.
TEST_F(SettingsStoreTest, ModeSectionsHaveTheirDefaultsAndStayApart) {
    ModeSettings game(ModeSettings::kGameMode), audio(ModeSettings::kAudio);
    EXPECT_EQ(game.GetFormat(), "mp4");
    EXPECT_EQ(game.GetResolution(), "高清");
    EXPECT_EQ(game.GetFps(), "30 fps");
    EXPECT_EQ(game.GetCamera(), "关闭");
    EXPECT_EQ(game.GetAudio(), "关闭");
    EXPECT_EQ(game.GetMic(), "关闭");
    EXPECT_EQ(game.GetAudioValue(), "0");
    EXPECT_EQ(game.GetMicValue(), "0");
    game.SetFps("60 fps");
    game.SetMic("开启");
    game.SetMicValue("75");
    EXPECT_EQ(ModeSettings("pggamemode").GetFps(), "60 fps");
    EXPECT_EQ(game.GetMic(), "开启");
    EXPECT_EQ(game.GetMicValue(), "75");
    EXPECT_EQ(audio.GetFps(), "30 fps");
    EXPECT_EQ(platform::IniFile(game.FileName()).Read("PGGAMEMODE", "Mic"), "开启");
}

}  // namespace
