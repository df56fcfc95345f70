// The recorder's global shortcuts on the test display, pressed with xdotool: what start-up
// registers from the stored values, and what the options dialog changes without a restart.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "DesktopFixtures.h"
#include "app/CLogs.h"
#include "desktop/AppHotkeys.h"
#include "desktop/OptionsWnd.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "ui/CComboUI.h"
#include "ui/WindowImplBase.h"

namespace {

using apptest::WaitFor;
using apptest::Xdotool;

// A window that keeps the ids of the hotkeys reaching it.
class HotkeyWnd : public ui::WindowImplBase {
  public:
    QString GetWindowClassName() const override { return "HotkeyWnd"; }
    QString GetSkinFile() const override { return "EmptyWnd.xml"; }
    std::vector<int> ids;

  protected:
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam,
                                    bool& handled) override {
        handled = message == ui::WM_HOTKEY;
        if (handled) ids.push_back(int(wParam));
        return 0;
    }
};

// Another X client holding a key pair, as another program would.
class ForeignGrab {
  public:
    ForeignGrab(char key, uint16_t modifiers) : c_(xcb_connect(nullptr, nullptr)) {
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c_);
        xcb_keycode_t* code = xcb_key_symbols_get_keycode(symbols, xcb_keysym_t(key));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        ok_ = code && !xcb_request_check(
                          c_, xcb_grab_key_checked(c_, 0, root, modifiers, *code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(code);
        xcb_key_symbols_free(symbols);
    }
    ~ForeignGrab() { xcb_disconnect(c_); }
    bool Ok() const { return ok_; }

  private:
    xcb_connection_t* c_;
    bool ok_ = false;
};

class HotkeysE2E : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        if (!g_haveDisplay) GTEST_SKIP() << "no X display";
        TempHomeTest::SetUp();
        ASSERT_TRUE(window_.Create(nullptr, QString(), ui::UI_WNDSTYLE_DIALOG));
        hotkeys_ = std::make_unique<AppHotkeys>(window_.GetHWND());
    }
    void TearDown() override {
        if (!g_haveDisplay) return;
        hotkeys_.reset();
        TempHomeTest::TearDown();
    }
    // Presses each chord and gives the window the time to hear them: the ids that arrived.
    std::vector<int> Press(const QStringList& chords) {
        window_.ids.clear();
        for (const QString& chord : chords) EXPECT_TRUE(Xdotool({"key", chord}));
        // A hotkey of our own pressed last: once it is in, so are the others.
        EXPECT_EQ(ui::GlobalHotkeys::Instance().Register(window_.GetHWND(), 99,
                                                         *ui::GlobalHotkeys::Parse("shift,z")),
                  ui::GlobalHotkeys::Result::kOk);
        EXPECT_TRUE(Xdotool({"key", "shift+z"}));
        WaitFor([&] { return !window_.ids.empty() && window_.ids.back() == 99; }, 5000);
        ui::GlobalHotkeys::Instance().Unregister(window_.GetHWND(), 99);
        std::vector<int> ids = window_.ids;
        if (!ids.empty() && ids.back() == 99) ids.pop_back();
        return ids;
    }
    std::string Log() { return testsupport::ReadFile(CLogs().Path()); }
    void Store(const char* key, const char* value) {
        platform::IniFile(platform::SettingsFile()).Write("SHORTCUT", key, value);
    }

    HotkeyWnd window_;
    std::unique_ptr<AppHotkeys> hotkeys_;
};

constexpr const char* kAllChords[] = {"alt+s", "alt+h", "alt+m", "ctrl+f"};

struct StoredCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> stored;
    std::vector<int> heard;  // the ids kAllChords reach, in their order
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredShortcutsE2E : public HotkeysE2E, public testing::WithParamInterface<StoredCase> {};

TEST_P(StoredShortcutsE2E, RegisterInTheirChain) {
    for (const auto& [key, value] : GetParam().stored) Store(key, value);
    hotkeys_->RegisterStored();
    EXPECT_EQ(Press({kAllChords[0], kAllChords[1], kAllChords[2], kAllChords[3]}),
              GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredShortcutsE2E,
    testing::Values(StoredCase{"Defaults", {}, {1, 2, 3}},
                    // An unknown modifier ends the chain at once: nothing at all.
                    StoredCase{"UnknownModifier", {{"PLAY", "WIN,s"}}, {}},
                    // An empty key ends it there: PLAY only.
                    StoredCase{"EmptyKey", {{"STOP", "ALT,"}}, {1}},
                    // The first character of the key counts.
                    StoredCase{"FunctionKeyName", {{"PLAY", "ctrl,F5"}}, {2, 3, 1}}),
    [](const auto& info) { return info.param.name; });

TEST_F(HotkeysE2E, APairAnotherProgramHoldsIsLoggedAndTheOthersRegister) {
    ForeignGrab held('h', XCB_MOD_MASK_1);
    ASSERT_TRUE(held.Ok());
    hotkeys_->RegisterStored();
    EXPECT_EQ(Press({"alt+s", "alt+m"}), (std::vector<int>{1, 3}));
    EXPECT_FALSE(hotkeys_->Live(AppHotkeys::kStop));
    EXPECT_NE(Log().find("ALT+H"), std::string::npos) << Log();
}

class OptionsShortcutsE2E : public HotkeysE2E {
  protected:
    // The options dialog over these hotkeys, with the three pairs entered.
    bool CloseOptionsWith(const std::array<std::pair<const char*, const char*>, 3>& pairs,
                          QStringList* messages = nullptr) {
        OptionsWnd options(hotkeys_.get());
        EXPECT_TRUE(options.Create(nullptr, "设置", ui::UI_WNDSTYLE_DIALOG));
        const char* combos[] = {"optcomboplayss", "optcombostopss", "optcomboshowmainss"};
        const char* edits[] = {"opseditplay", "opseditstop", "opseditshowmain"};
        for (int i = 0; i < 3; ++i) {
            auto combo = options.FindControl<ui::CComboUI>(combos[i]);
            combo.SelectItem(combo.FindItem(pairs[i].first), false);
            options.FindControl(edits[i]).SetText(pairs[i].second);
        }
        apptest::MessageCatcher catcher;
        const bool closed = options.TryClose();
        if (!closed) WaitFor([&] { return !catcher.Texts().isEmpty(); }, 3000);
        if (messages) *messages = catcher.Texts();
        return closed;
    }
};

TEST_F(OptionsShortcutsE2E, NewKeysWorkAtOnceAndSwapsPass) {
    hotkeys_->RegisterStored();
    ASSERT_TRUE(CloseOptionsWith({{{"CTRL", "q"}, {"ALT", "h"}, {"ALT", "m"}}}));
    EXPECT_EQ(Press({"alt+s", "ctrl+q", "alt+h"}), (std::vector<int>{1, 2}));
    // PLAY and STOP trade keys: both pairs are ours, so nothing is in the way.
    ASSERT_TRUE(CloseOptionsWith({{{"ALT", "h"}, {"CTRL", "q"}, {"ALT", "m"}}}));
    EXPECT_EQ(Press({"ctrl+q", "alt+h"}), (std::vector<int>{2, 1}));
    EXPECT_EQ(platform::IniFile(platform::SettingsFile()).Read("SHORTCUT", "PLAY", ""), "ALT,h");
}

TEST_F(OptionsShortcutsE2E, APairAnotherProgramHoldsIsRefusedAndTheOldKeysStay) {
    hotkeys_->RegisterStored();
    ForeignGrab held('w', XCB_MOD_MASK_CONTROL);
    ASSERT_TRUE(held.Ok());
    QStringList messages;
    EXPECT_FALSE(CloseOptionsWith({{{"ALT", "s"}, {"ALT", "x"}, {"CTRL", "w"}}}, &messages));
    EXPECT_EQ(messages, QStringList{"快捷键“CTRL+W”已被占用，请更换"});
    EXPECT_EQ(platform::IniFile(platform::SettingsFile()).Read("SHORTCUT", "STOP", "none"), "none");
    EXPECT_EQ(Press({"alt+s", "alt+h", "alt+m", "alt+x"}), (std::vector<int>{1, 2, 3}));
}

}  // namespace
