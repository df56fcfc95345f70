// The main window's menus on the test display, clicked with xdotool: where they open, how they
// close, what every item does (a stand-in browser keeps the addresses), and the options dialog
// opened from a menu while the main window is minimised under a window manager.

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "DesktopFixtures.h"
#include "LoopbackServer.h"
#include "Network/router/Router.h"
#include "Tessel/HttpAction.h"
#include "app/MainMenus.h"
#include "app/MainWnd.h"
#include "desktop/FeedbackWnd.h"
#include "desktop/OptionsWnd.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/WindowMessages.h"
#include "settings/SettingsStore.h"
#include "ui/CMenuWnd.h"
#include "update/VersionNoNeedUpdate.h"

namespace {

using apptest::WaitFor;
using apptest::Xdotool;

bool ClickAt(const QPoint& p, const char* button = "1") {
    return Xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", button});
}

// Sees a pointer motion to `at` reach one of our windows.
class MotionWatch : public QObject {
  public:
    explicit MotionWatch(const QPoint& at) : at_(at) { qApp->installEventFilter(this); }
    ~MotionWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::MouseMove && target->isWindowType() &&
            static_cast<QMouseEvent*>(event)->globalPosition().toPoint() == at_)
            seen = true;
        return false;
    }
    bool seen = false;

  private:
    QPoint at_;
};

class MenusE2E : public apptest::MainWindowTest {
  public:
    void SetUp() override {
        if (!g_haveDisplay) GTEST_SKIP() << "no X display";
        server_.Server().Get("/index.php",
                             [this](const httplib::Request& req, httplib::Response& res) {
                                 std::lock_guard lock(mutex_);
                                 types_.push_back(req.get_param_value("type"));
                                 res.set_content(R"({"success":true})", "application/json");
                             });
        server_.Start();
        HttpAction::GetInstance()->UseRouter(&router_);
        HttpAction::GetInstance()->Server({.host = server_.Host()});
        MainWindowTest::SetUp();
        OpenWindow(apptest::DevicelessEngine());
    }
    void TearDown() override {
        if (!g_haveDisplay) return;
        MainWindowTest::TearDown();
        router_.Shutdown();
        server_.Stop();
        HttpAction::GetInstance()->UseRouter(nullptr);
    }

    QPoint Centre(const char* control) {
        return window_->FindControl(control).GetScreenPos().center();
    }
    static ui::CMenuWnd* WaitMenu() {
        WaitFor([] { return ui::CMenuWnd::OpenMenu() && ui::CMenuWnd::OpenMenu()->isVisible(); },
                3000);
        return ui::CMenuWnd::OpenMenu();
    }
    static bool WaitClosed(const QPointer<ui::CMenuWnd>& menu) {
        return WaitFor([&] { return menu.isNull(); }, 3000);
    }
    ui::CMenuWnd* OpenDropDown() {
        ClickAt(Centre("dropbtn"));
        return WaitMenu();
    }
    ui::CMenuWnd* OpenCaptionMenu() {
        // Beside the version text: caption, no control.
        ClickAt(window_->FindControl("logoversion").GetScreenPos().topRight() + QPoint(40, 8), "3");
        return WaitMenu();
    }
    // Until what the main window had been posted so far (a menu's choice) has been handled.
    void Handled() {
        auto ran = std::make_shared<bool>(false);
        platform::PostTask(window_->GetHWND(), [ran] { *ran = true; });
        EXPECT_TRUE(WaitFor([&] { return *ran; }, 5000));
    }
    // Until the pointer events sent so far have been handled: the pointer moves to `p`, over
    // one of our windows, and that motion comes after them.
    void PointerHandled(const QPoint& p) {
        MotionWatch watch(p);
        Xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        EXPECT_TRUE(WaitFor([&] { return watch.seen; }, 5000));
        Handled();
    }
    void ChooseItem(ui::CMenuWnd* menu, const char* item) {
        ASSERT_NE(menu, nullptr) << item;
        QPointer<ui::CMenuWnd> guard(menu);
        ClickAt(menu->FindControl(item).GetScreenPos().center());
        WaitClosed(guard);
    }
    std::vector<std::string> Types() {
        std::lock_guard lock(mutex_);
        return types_;
    }

    testsupport::LoopbackServer server_;
    std::mutex mutex_;
    std::vector<std::string> types_;
    Http::Router router_;
};

TEST_F(MenusE2E, TheDropDownMenuOpensUnderItsButtonAndClosesEveryWay) {
    QPointer<ui::CMenuWnd> menu = OpenDropDown();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->GetWindowClassName(), "MenuMsgWnd");
    EXPECT_EQ(menu->size(), QSize(210, 240));
    const QRect button = window_->FindControl("dropbtn").GetScreenPos();
    EXPECT_EQ(menu->frameGeometry().topLeft(),
              button.topLeft() + QPoint(-MainMenus::kDropLeft, MainMenus::kDropDown));

    // The button again closes it (and does not open it anew).
    ClickAt(Centre("dropbtn"));
    EXPECT_TRUE(WaitClosed(menu));
    PointerHandled(Centre("homelbltitle"));  // the click had its chance to open it again
    EXPECT_EQ(ui::CMenuWnd::OpenMenu(), nullptr);

    // A click elsewhere, and Escape (it was shown without the focus).
    menu = OpenDropDown();
    ASSERT_TRUE(menu);
    ClickAt(Centre("homelbltitle"));
    EXPECT_TRUE(WaitClosed(menu));
    menu = OpenDropDown();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    EXPECT_TRUE(WaitClosed(menu));

    // The title opens the same menu, centred on the window.
    ClickAt(Centre("lbltt1"));
    menu = WaitMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->GetWindowClassName(), "MenuMsgWnd");
    EXPECT_LE(
        (menu->frameGeometry().center() - window_->frameGeometry().center()).manhattanLength(), 2);
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    EXPECT_TRUE(WaitClosed(menu));
}

TEST_F(MenusE2E, TheCaptionMenuHidesSignOutWhileNobodyIsSignedIn) {
    QPointer<ui::CMenuWnd> menu = OpenCaptionMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->GetSkinFile(), "SysMenu.xml");
    EXPECT_TRUE(menu->FindControl("MenuAboutEle").IsVisible());
    EXPECT_FALSE(menu->FindControl("MenuLogoutEle").IsVisible());
    ASSERT_TRUE(Xdotool({"key", "Escape"}));
    EXPECT_TRUE(WaitClosed(menu));
}

struct ItemCase {
    const char* item;
    bool captionMenu;  // else the drop-down menu
    // `feedbackShown` is set when the feedback form shows (from a timer of the test).
    std::function<void(MenusE2E&, const QList<QUrl>&, const bool& feedbackShown)> check;
};

void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.item; }

class MenuItemsE2E : public MenusE2E, public testing::WithParamInterface<ItemCase> {};

TEST_P(MenuItemsE2E, DoTheirPart) {
    apptest::UrlCatcher browser;
    bool feedbackShown = false;
    apptest::WhenShown<FeedbackWnd> feedback([&](FeedbackWnd& form) {
        feedbackShown = true;
        form.Close(1);
    });
    // The user's update check says that nothing newer is offered.
    apptest::WhenShown<VersionNoNeedUpdate> latest(
        [](VersionNoNeedUpdate& window) { window.Close(ui::IDOK); });
    // The window's own check a second after it opened goes first.
    ASSERT_TRUE(WaitFor([&] { return Types().size() == 1; }, 5000));
    ChooseItem(GetParam().captionMenu ? OpenCaptionMenu() : OpenDropDown(), GetParam().item);
    Handled();
    GetParam().check(*this, browser.urls, feedbackShown);
}

void Opened(const QList<QUrl>& urls, const std::string& address) {
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0].toString().toStdString(), address);
}

// A second version check, the user's, after the window's own.
void UpdateAsked(MenusE2E& t) {
    EXPECT_TRUE(WaitFor([&] { return t.Types().size() == 2; }, 5000));
    EXPECT_EQ(t.Types(), (std::vector<std::string>{"Upgrade", "Upgrade"}));
}

INSTANTIATE_TEST_SUITE_P(
    Items, MenuItemsE2E,
    testing::Values(ItemCase{"menuservice", false,
                             [](MenusE2E&, const QList<QUrl>& urls, const bool&) {
                                 Opened(urls, SettingsStore().GetServicePage());
                             }},
                    ItemCase{"menuofficewebsite", false,
                             [](MenusE2E&, const QList<QUrl>& urls, const bool&) {
                                 Opened(urls, SettingsStore().GetHomePage());
                             }},
                    ItemCase{"MenuAboutEle", true,
                             [](MenusE2E&, const QList<QUrl>& urls, const bool&) {
                                 Opened(urls, SettingsStore().GetHomePage());
                             }},
                    ItemCase{"menufeedback", false,
                             [](MenusE2E&, const QList<QUrl>&, const bool& shown) {
                                 EXPECT_TRUE(WaitFor([&] { return shown; }, 5000));
                             }},
                    ItemCase{"MenuHelpEle", true,
                             [](MenusE2E&, const QList<QUrl>&, const bool& shown) {
                                 EXPECT_TRUE(WaitFor([&] { return shown; }, 5000));
                             }},
                    ItemCase{"menucheckupdate", false,
                             [](MenusE2E& t, const QList<QUrl>&, const bool&) { UpdateAsked(t); }},
                    ItemCase{"MenuUpdateEle", true,
                             [](MenusE2E& t, const QList<QUrl>&, const bool&) { UpdateAsked(t); }}),
    [](const auto& info) { return std::string(info.param.item); });

// Only web addresses are ever opened, whatever the settings file says.
TEST_F(MenusE2E, AnAddressThatIsNotAWebPageIsNotOpened) {
    apptest::UrlCatcher browser;
    for (const char* address : {"file:///etc/passwd", "smb://host/share", "https://"}) {
        platform::IniFile(platform::SettingsFile()).Write("LINKS", "HOME", address);
        ChooseItem(OpenDropDown(), "menuofficewebsite");
        Handled();
        EXPECT_TRUE(browser.urls.isEmpty()) << address;
    }
}

// From the menu the main window is minimised while the dialog shows; the window manager hides a
// minimised window's transients, so the dialog is none, and the window comes back afterwards.
TEST_F(MenusE2E, OptionsFromTheMenuShowOverTheMinimisedWindow) {
    apptest::DesktopProgram openbox(apptest::DesktopProgram::Kind::kWindowManager);
    ASSERT_TRUE(openbox.Started());
    window_->ShowMainWindow();
    ASSERT_TRUE(WaitFor([&] { return window_->isVisible() && !window_->isMinimized(); }, 5000));
    bool mainMinimised = false, exposed = false, transient = true;
    apptest::WhenShown<OptionsWnd> options([&](OptionsWnd& dialog) {
        WaitFor([&] { return window_->isMinimized(); }, 5000);
        mainMinimised = window_->isMinimized();
        exposed = QTest::qWaitForWindowExposed(&dialog);
        transient = dialog.windowHandle()->transientParent() != nullptr;
        dialog.TryClose();
    });
    ChooseItem(OpenDropDown(), "menusetting");
    ASSERT_TRUE(WaitFor([&] { return options.Done(); }, 10000));
    EXPECT_TRUE(mainMinimised);
    EXPECT_TRUE(exposed);
    EXPECT_FALSE(transient);
    EXPECT_TRUE(WaitFor([&] { return window_->isVisible() && !window_->isMinimized(); }, 5000));
}

}  // namespace
