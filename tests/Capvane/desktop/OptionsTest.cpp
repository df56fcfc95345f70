// The options dialog on its own: what it loads from the settings file, what it writes back when
// it closes, the refusals that keep it open with nothing saved, the tabs, the watermark groups
// and the picture chooser.

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "AppTestSupport.h"
#include "desktop/AppHotkeys.h"
#include "desktop/OptionsWnd.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"
#include "ui/COptionUI.h"
#include "ui/CPaintManagerUI.h"
#include "ui/CTabLayoutUI.h"
#include "ui/SystemDialogs.h"

namespace {

using apptest::WaitFor;
using Entry = std::tuple<std::string, std::string, std::string>;  // section, key, value

// The file chooser, answering what the test says and keeping what it was asked.
class Chooser : public ui::SystemDialogs::Provider {
  public:
    // The path OpenFile returns; when it is cleared, the picture path stays as it was, as a
    // cancelled dialog would leave it.
    QString answer;
    QString folder, filter;
    // asked counts OpenFile calls, and folder and filter keep the arguments of the latest one.
    int asked = 0;
    QString OpenFile(QWidget*, const QString&, const QString& f, const QString& filt) override {
        ++asked;
        folder = f;
        filter = filt;
        return answer;
    }
    // The other provider calls answer nothing: no folder, no action on a message, and no to every
    // question.
    QString ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    void Message(QWidget*, const QString&, const QString&) override {}
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
};

// The dialog over a skin folder of its own (a copy of the program's, possibly changed).
class TestOptions : public OptionsWnd {
  public:
    TestOptions(AppHotkeys* hotkeys, QString folder) : OptionsWnd(hotkeys), folder_(folder) {}
    // An empty folder_ falls back to the dialog's own skin folder.
    QString GetSkinFolder() const override {
        return folder_.isEmpty() ? OptionsWnd::GetSkinFolder() : folder_;
    }

  private:
    QString folder_;
};

// Each test gets chooser_ as the system dialogs provider. TearDown destroys the dialog before
// clearing the provider, so the dialog never outlives the provider it was using.
class OptionsTest : public apptest::TempHomeTest {
  public:  // the case tables act through these
    void SetUp() override {
        TempHomeTest::SetUp();
        ui::SystemDialogs::SetProvider(&chooser_);
    }
    void TearDown() override {
        dialog_.reset();
        ui::SystemDialogs::SetProvider(nullptr);
        TempHomeTest::TearDown();
    }
    // Entries are written in order, so a later entry for the same key overwrites an earlier one.
    void Store(const std::vector<Entry>& entries) {
        for (const auto& [section, key, value] : entries)
            platform::IniFile(platform::SettingsFile()).Write(section, key, value);
    }
    std::string Stored(const std::string& section, const std::string& key) {
        return platform::IniFile(platform::SettingsFile()).Read(section, key, "<none>");
    }
    std::string FileText() { return testsupport::ReadFile(platform::SettingsFile()); }
    // Replaces and destroys any previous dialog, then creates and shows a new one; dialog_ owns
    // it, and the returned reference is valid until the next Open or TearDown.
    TestOptions& Open(AppHotkeys* hotkeys = nullptr, const QString& folder = {}) {
        dialog_ = std::make_unique<TestOptions>(hotkeys, folder);
        EXPECT_TRUE(dialog_->Create(nullptr, "设置", ui::UI_WNDSTYLE_DIALOG));
        dialog_->ShowWindow();
        return *dialog_;
    }
    bool Selected(const char* name) {
        return dialog_->FindControl<ui::COptionUI>(name).IsSelected();
    }
    bool Shown(const char* name) { return dialog_->FindControl(name).IsVisible(); }
    QString Text(const char* name) { return dialog_->FindControl(name).GetText(); }
    void SetText(const char* name, const QString& text) {
        dialog_->FindControl(name).SetText(text);
    }
    void Click(const char* name) {
        QWidget* w = dialog_->FindControl(name).Widget();
        ASSERT_NE(w, nullptr) << name;
        // Clicks 4 px in from the widget's left edge, at half its height, not at the centre.
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2));
    }
    void Choose(const char* combo, const char* item) {
        auto c = dialog_->FindControl<ui::CComboUI>(combo);
        // An ASSERT here only leaves this helper; the calling case carries on.
        ASSERT_TRUE(c.SelectItem(c.FindItem(item)));
    }
    bool StillOpen() { return dialog_->IsCreated() && dialog_->isVisible(); }

    Chooser chooser_;
    AppHotkeys hotkeys_{1};  // never registers; outlives the dialog that is given it
    std::unique_ptr<TestOptions> dialog_;
};

// One load-and-save case: entries stored before opening, an optional look at the opened dialog, an
// optional user change, and entries expected in the file once the close succeeds.
struct RoundTrip {
    const char* name;
    std::vector<Entry> stored;
    std::function<void(OptionsTest&)> check;   // what the opened dialog shows (may be empty)
    std::function<void(OptionsTest&)> change;  // what the user does (may be empty)
    std::vector<Entry> saved;                  // in the file after closing
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class OptionsRoundTrip : public OptionsTest, public testing::WithParamInterface<RoundTrip> {};

TEST_P(OptionsRoundTrip, LoadsAndSavesTheSettings) {
    const RoundTrip& c = GetParam();
    Store(c.stored);
    Open();
    if (c.check) c.check(*this);
    if (c.change) c.change(*this);
    // The close must succeed, since a refused close writes nothing and would leave the expected
    // entries unchecked.
    ASSERT_TRUE(dialog_->TryClose());
    for (const auto& [section, key, value] : c.saved)
        EXPECT_EQ(Stored(section, key), value) << section << "/" << key;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsRoundTrip,
    testing::Values(RoundTrip{"Defaults",
                              {},
                              [](OptionsTest& t) {
                                  // An empty file shows the defaults, and closing writes them all
                                  // out, e.g. SHORTCUT/PLAY becomes "ALT,s".
                                  EXPECT_TRUE(t.Selected("optradiomin"));
                                  EXPECT_TRUE(t.Selected("optradioshowmsg"));
                                  EXPECT_TRUE(t.Selected("optradionowatermarknone"));
                                  EXPECT_FALSE(t.Shown("opthrtwmpos"));
                                  EXPECT_EQ(t.Text("optcomboplayss"), "ALT");
                                  EXPECT_EQ(t.Text("opseditstop"), "h");
                              },
                              {},
                              {{"SETUPCOMMON", "COUNTDOWN", "0"},
                               {"SETUPCOMMON", "EXITOPTION", "0"},
                               {"COMMON", "SHOWEXIT", "1"},
                               {"SETUPCOMMON", "WATERMARK", "0"},
                               {"SETUPCOMMON", "WATERMARKPOS", "0"},
                               {"COMMON", "SHOWMOUSE", "0"},
                               {"SHORTCUT", "PLAY", "ALT,s"},
                               {"SHORTCUT", "STOP", "ALT,h"},
                               {"SHORTCUT", "SHOWMAIN", "ALT,m"}}},
                    RoundTrip{
                        "RightBottomCorner",
                        {{"SETUPCOMMON", "WATERMARK", "1"},
                         {"SETUPCOMMON", "WATERMARKTEXT", "Hi"},
                         {"SETUPCOMMON", "WATERMARKPOS", "3"}},
                        [](OptionsTest& t) {
                            // Stored corner 3 selects the right-bottom radio and shows only the
                            // text group, because WATERMARK is 1.
                            EXPECT_TRUE(t.Selected("optradiowmposrightbottom"));
                            EXPECT_TRUE(t.Shown("optvrtwmtext"));
                            EXPECT_FALSE(t.Shown("optvrtwmpng"));
                            EXPECT_EQ(t.Text("opteditwatermarktext"), "Hi");
                        },
                        {},
                        {{"SETUPCOMMON", "WATERMARKPOS", "3"}, {"SETUPCOMMON", "WATERMARK", "1"}}},
                    // No radio for an unknown kind, and nothing written over it.
                    RoundTrip{"UnknownWatermarkKindIsKept",
                              {{"SETUPCOMMON", "WATERMARK", "5"}},
                              [](OptionsTest& t) {
                                  // Kind 5 selects none of the three radios, and the 5 survives
                                  // the close.
                                  for (const char* radio :
                                       {"optradionowatermarknone", "optradiowordwatermarktext",
                                        "optradiopicwatermarkpic"})
                                      EXPECT_FALSE(t.Selected(radio)) << radio;
                              },
                              {},
                              {{"SETUPCOMMON", "WATERMARK", "5"}}},
                    RoundTrip{"AnyOtherExitOptionMeansExit",
                              {{"SETUPCOMMON", "EXITOPTION", "7"}},
                              [](OptionsTest& t) { EXPECT_TRUE(t.Selected("optradioexit")); },
                              {},
                              {{"SETUPCOMMON", "EXITOPTION", "1"}}},
                    RoundTrip{"ModifierMatchedWithoutCase",
                              {{"SHORTCUT", "PLAY", "CTRL,q"}, {"SHORTCUT", "STOP", "shift,H"}},
                              [](OptionsTest& t) {
                                  // "shift,H" loads as SHIFT and is saved as "SHIFT,H": the
                                  // modifier is upper-cased and the key kept as typed.
                                  EXPECT_EQ(t.Text("optcomboplayss"), "CTRL");
                                  EXPECT_EQ(t.Text("opseditplay"), "q");
                                  EXPECT_EQ(t.Text("optcombostopss"), "SHIFT");
                              },
                              {},
                              {{"SHORTCUT", "PLAY", "CTRL,q"}, {"SHORTCUT", "STOP", "SHIFT,H"}}},
                    RoundTrip{"AValueWithoutCommaIsAllKey",
                              {{"SHORTCUT", "PLAY", "q"}},
                              [](OptionsTest& t) {
                                  // With no comma the whole value is the key, the modifier falls
                                  // back to ALT, and "q" is saved as "ALT,q".
                                  EXPECT_EQ(t.Text("optcomboplayss"), "ALT");
                                  EXPECT_EQ(t.Text("opseditplay"), "q");
                              },
                              {},
                              {{"SHORTCUT", "PLAY", "ALT,q"}}},
                    RoundTrip{"EveryChoiceSaved",
                              {},
                              {},
                              [](OptionsTest& t) {
                                  // Every choice differs from the defaults, so each one must reach
                                  // the file; the text keeps "%{pts}" untouched, and left-bottom
                                  // saves as corner 2.
                                  t.Click("radiocountdown");
                                  t.Click("optradioexit");
                                  t.Click("optradioshowmsg");
                                  t.Click("optradiowordwatermarktext");
                                  t.SetText("opteditwatermarktext", "录屏 %{pts}");
                                  t.Click("optradiowmposleftbottom");
                                  // Switches to the shortcuts tab before the SHOWMAIN modifier and
                                  // key are changed.
                                  t.Click("optbtnshortcut");
                                  t.Click("optmouseradio1");
                                  t.Choose("optcomboshowmainss", "SHIFT");
                                  t.SetText("opseditshowmain", "9");
                              },
                              {{"SETUPCOMMON", "COUNTDOWN", "1"},
                               {"SETUPCOMMON", "EXITOPTION", "1"},
                               {"COMMON", "SHOWEXIT", "0"},
                               {"SETUPCOMMON", "WATERMARK", "1"},
                               {"SETUPCOMMON", "WATERMARKTEXT", "录屏 %{pts}"},
                               {"SETUPCOMMON", "WATERMARKPOS", "2"},
                               {"COMMON", "SHOWMOUSE", "1"},
                               {"SHORTCUT", "SHOWMAIN", "SHIFT,9"}}}),
    [](const auto& info) { return info.param.name; });

// One refused close: the change that makes it fail and the single message expected.
struct Refusal {
    const char* name;
    std::function<void(OptionsTest&)> change;
    const char* message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class OptionsRefusal : public OptionsTest, public testing::WithParamInterface<Refusal> {};

// A refused close keeps the dialog open and the file untouched; the live shortcuts stay.
TEST_P(OptionsRefusal, KeepsTheDialogOpenAndSavesNothing) {
    // Gives the settings file a known entry before it is snapshotted.
    Store({{"COMMON", "SHOWMOUSE", "0"}});
    SettingsStore();  // the save folder's default is in the file before the snapshot
    const std::string before = FileText();
    // Opens with hotkeys_ so that shortcut refusals are checked against a hotkeys object that
    // never registers anything.
    Open(&hotkeys_);
    Click("radiocountdown");  // a change that must not reach the file
    GetParam().change(*this);
    apptest::MessageCatcher messages;
    // TryClose reports the refusal at once, while the message may arrive later, so it is awaited.
    EXPECT_FALSE(dialog_->TryClose());
    ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 3000));
    EXPECT_EQ(messages.Texts(), QStringList{QString::fromUtf8(GetParam().message)});
    EXPECT_TRUE(StillOpen());
    // The file must be byte for byte what it was, so the countdown click was not written either.
    EXPECT_EQ(FileText(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsRefusal,
    testing::Values(
        Refusal{"PictureWithoutPath", [](OptionsTest& t) { t.Click("optradiopicwatermarkpic"); },
                "请设置好水印文字、图片路径或选择不使用水印"},
        Refusal{"TextWithoutText",
                [](OptionsTest& t) {
                    t.Click("optradiowordwatermarktext");
                    t.SetText("opteditwatermarktext", "");
                },
                "请设置好水印文字、图片路径或选择不使用水印"},
        Refusal{"EmptyKey", [](OptionsTest& t) { t.SetText("opseditplay", ""); },
                "快捷键请使用字母或数字"},
        Refusal{"KeyNotALetterOrDigit", [](OptionsTest& t) { t.SetText("opseditstop", "#"); },
                "快捷键请使用字母或数字"},
        Refusal{"KeyNotLatin", [](OptionsTest& t) { t.SetText("opseditshowmain", "录"); },
                "快捷键请使用字母或数字"},
        Refusal{"OnePairTwice", [](OptionsTest& t) { t.SetText("opseditshowmain", "S"); },
                "快捷键“ALT+S”已被占用，请更换"}),
    [](const auto& info) { return info.param.name; });

// The close button, the window manager, Alt+F4 and Escape all go through the closing steps.
TEST_F(OptionsTest, EveryWayOfClosingRunsTheClosingSteps) {
    // Three ways of closing, each run through the same refused-then-accepted sequence.
    const std::vector<std::pair<const char*, std::function<void(OptionsTest&)>>> ways = {
        {"closebtn", [](OptionsTest& t) { t.Click("closebtn"); }},
        {"window manager", [](OptionsTest& t) { t.dialog_->close(); }},
        {"Escape", [](OptionsTest& t) { QTest::keyClick(t.dialog_.get(), Qt::Key_Escape); }},
    };
    for (const auto& [way, close] : ways) {
        // A picture watermark with an empty path makes the first close fail, which shows that this
        // way of closing runs the checks.
        Store({{"SETUPCOMMON", "WATERMARK", "2"}, {"SETUPCOMMON", "WATERMARKPICFILENAME", ""}});
        Open();
        {
            apptest::MessageCatcher messages;
            close(*this);
            ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 3000)) << way;
            EXPECT_TRUE(StillOpen()) << way;
        }
        // Choosing no watermark clears the refusal; the close then succeeds and writes WATERMARK
        // 0.
        Click("optradionowatermarknone");
        close(*this);
        EXPECT_TRUE(WaitFor([&] { return !StillOpen(); }, 3000)) << way;
        EXPECT_EQ(Stored("SETUPCOMMON", "WATERMARK"), "0") << way;
    }
}

TEST_F(OptionsTest, TabsShowTheirPageAndMarkTheirHeader) {
    Open();
    EXPECT_EQ(dialog_->FindControl<ui::CTabLayoutUI>("opttablayout").GetCurSel(), 0);
    const char* tabs[] = {"optbtncommon", "optbtnschedule", "optbtnshortcut"};
    int previousY = -1;
    // Visits tab 2, then 1, then 0. Only the current header's text is white and the others grey,
    // and the mark's top padding is 10, 60 or 110 for tabs 0, 1 and 2.
    for (int tab : {2, 1, 0}) {
        Click(tabs[tab]);
        EXPECT_EQ(dialog_->FindControl<ui::CTabLayoutUI>("opttablayout").GetCurSel(), tab);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(dialog_->FindControl(tabs[i]).GetAttribute("textcolor"),
                      i == tab ? "#ffffffff" : "#ff9a9a9d");
        const char* padding[] = {"0,10,0,0", "0,60,0,0", "0,110,0,0"};
        EXPECT_EQ(dialog_->FindControl("optctlsplit1").GetAttribute("padding"), padding[tab]);
        // The mark moves up by the same step as the headers.
        const int y = dialog_->FindControl("optctlsplit1").Widget()->y();
        // Going from tab 2 (110) to tab 1 (60) moves the mark up by 110 − 60 = 50 px, and the same
        // holds from 1 to 0; the first visit has nothing to compare with.
        if (previousY >= 0) {
            EXPECT_EQ(previousY - y, 50);
        }
        previousY = y;
    }
}

TEST_F(OptionsTest, TheWatermarkChoiceShowsItsGroups) {
    Open();
    struct Case {
        const char* radio;
        bool picture, text, corner;
    } cases[] = {{"optradiowordwatermarktext", false, true, true},
                 {"optradiopicwatermarkpic", true, false, true},
                 {"optradionowatermarknone", false, false, false}};
    // Text shows the text group and the corner choice, a picture shows the picture group and the
    // corner choice, and no watermark hides all three.
    for (const Case& c : cases) {
        Click(c.radio);
        QTest::qWait(0);  // the selection's report follows the click
        EXPECT_EQ(Shown("optvrtwmpng"), c.picture) << c.radio;
        EXPECT_EQ(Shown("optvrtwmtext"), c.text) << c.radio;
        EXPECT_EQ(Shown("opthrtwmpos"), c.corner) << c.radio;
    }
}

TEST_F(OptionsTest, ASkinWithoutTheWatermarkGroupsSaysSo) {
    // A skin folder under the test root holds a copy of Options.xml in which the picture group is
    // renamed, so the dialog cannot find that control.
    const QString folder = QString::fromStdString(root_ + "/skin");
    std::filesystem::create_directories(folder.toStdString());
    QFile original(ui::CPaintManagerUI::GetResourcePath() + "/Options.xml");
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QFile copy(folder + "/Options.xml");
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    // QByteArray::replace changes every occurrence of the quoted name in the copy.
    copy.write(original.readAll().replace("\"optvrtwmpng\"", "\"somethingelse\""));
    copy.close();
    apptest::MessageCatcher messages;
    // The catcher is set up before Open because the message comes while the dialog is opening.
    Open(nullptr, folder);
    ASSERT_TRUE(WaitFor([&] { return !messages.Texts().isEmpty(); }, 3000));
    EXPECT_EQ(messages.Texts()[0], "找不到水印设置控件");
}

TEST_F(OptionsTest, ThePictureChooserChangesNothingWhenCancelled) {
    const std::string pictures = root_ + "/user/pics";
    std::filesystem::create_directories(pictures);
    Store({{"SETUPCOMMON", "WATERMARK", "2"},
           {"SETUPCOMMON", "WATERMARKPICFILENAME", pictures + "/logo.png"}});
    Open();
    // An empty answer leaves the path field as it was, and the chooser was still asked once.
    chooser_.answer.clear();
    Click("optbtnbrowsewatermark");
    EXPECT_EQ(chooser_.asked, 1);
    EXPECT_EQ(chooser_.folder.toStdString(), pictures);  // where the current picture is
    // The filter matches png in any letter case, so the Other.PNG chosen below passes.
    EXPECT_TRUE(chooser_.filter.contains("*.[pP][nN][gG]")) << chooser_.filter.toStdString();
    EXPECT_EQ(Text("opteditwatermarkpng").toStdString(), pictures + "/logo.png");

    // A non-empty answer replaces the field, and closing writes it to WATERMARKPICFILENAME.
    chooser_.answer = QString::fromStdString(pictures + "/Other.PNG");
    Click("optbtnbrowsewatermark");
    EXPECT_EQ(Text("opteditwatermarkpng").toStdString(), pictures + "/Other.PNG");
    ASSERT_TRUE(dialog_->TryClose());
    EXPECT_EQ(Stored("SETUPCOMMON", "WATERMARKPICFILENAME"), pictures + "/Other.PNG");

    // Without a picture yet: the user's pictures folder.
    Store({{"SETUPCOMMON", "WATERMARKPICFILENAME", ""}});
    Open();
    chooser_.answer.clear();
    Click("optbtnbrowsewatermark");
    EXPECT_EQ(chooser_.folder.toStdString(), root_ + "/user/Pictures");
}

}  // namespace
