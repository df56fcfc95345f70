/*
 * Tests for the tray icon, the popup menu window and hotkey parsing on the offscreen platform. The
 * tray and menu tests make a TestWnd the owner and catch what reaches it through onMessage: tray
 * activations arrive as a callback message whose lParam is a mouse message, and chosen menu items
 * arrive as WM_MENUCLICK. The hotkey tests check how text such as "ALT,s" is parsed and named, and
 * that registration reports kUnavailable where there is no X11 display.
 */
#include <gtest/gtest.h>

#include <QSystemTrayIcon>
#include <QTest>

#include "TestWnd.h"
#include "ui/CMenuWnd.h"
#include "ui/CTrayIcon.h"
#include "ui/GlobalHotkeys.h"

namespace {

using ui::GlobalHotkeys;

TEST(TrayIconTest, BlinkingSwapsThePictureAndKeepsTheState) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    std::vector<ui::LParam> callbacks;
    wnd.onMessage = [&](unsigned message, ui::WParam, ui::LParam l) -> ui::LRESULT {
        // 9217 is only the callback message id handed to CreateTrayIcon below; each callback's
        // lParam names the mouse message that the activation became.
        if (message == 9217) callbacks.push_back(l);
        return 0;
    };
    ui::CTrayIcon tray;
    EXPECT_FALSE(tray.IsVisible());
    tray.HideIcon();  // before creation: nothing happens
    ASSERT_TRUE(tray.CreateTrayIcon(wnd.GetHWND(), "img/pic.png", "录屏软件", 9217));
    EXPECT_TRUE(tray.IsVisible());
    // The toolkit's icon comes once the session bus said whether a StatusNotifierItem host is
    // there (at once without a bus).
    QTest::qWaitFor([&] { return tray.NativeIcon() != nullptr; }, 5000);
    QSystemTrayIcon* native = tray.NativeIcon();
    ASSERT_NE(native, nullptr);
    // cacheKey identifies the picture the icon shows. Hiding swaps in a different picture on the
    // same QSystemTrayIcon, and showing brings back the same key.
    const qint64 picture = native->icon().cacheKey();
    tray.HideIcon();
    EXPECT_FALSE(tray.IsVisible());
    EXPECT_EQ(tray.NativeIcon(), native);  // the same icon, not a new one
    EXPECT_NE(native->icon().cacheKey(), picture);
    tray.ShowIcon();
    EXPECT_TRUE(tray.IsVisible());
    EXPECT_EQ(native->icon().cacheKey(), picture);

    // Emitting activated directly plays the clicks without needing a real tray. DoubleClick should
    // arrive as WM_LBUTTONDBLCLK and Context as WM_RBUTTONUP.
    emit native->activated(QSystemTrayIcon::DoubleClick);
    emit native->activated(QSystemTrayIcon::Context);
    // A StatusNotifierItem host turns every left click into one activation: the icon's one
    // action, the double click. An XEmbed tray passes the click on as it is.
    for (bool host : {true, false}) {
        // Forcing the host assumption both ways makes the Trigger mapping testable wherever the
        // test runs. nullopt afterwards hands the choice back to detection, so later tests are not
        // affected.
        ui::CTrayIcon::AssumeStatusNotifierHost(host);
        emit native->activated(QSystemTrayIcon::Trigger);
    }
    ui::CTrayIcon::AssumeStatusNotifierHost(std::nullopt);
    // One turn of the event loop, so that callbacks queued for the window are handled before the
    // list is compared.
    QTest::qWait(0);
    // Order: double click, context, then Trigger with a host (becomes a double click) and Trigger
    // without one (a plain left button up).
    EXPECT_EQ(callbacks, (std::vector<ui::LParam>{ui::WM_LBUTTONDBLCLK, ui::WM_RBUTTONUP,
                                                  ui::WM_LBUTTONDBLCLK, ui::WM_LBUTTONUP}));

    // Deleting resets both flags, so the icon is neither created nor visible afterwards.
    tray.DeleteTrayIcon();
    EXPECT_FALSE(tray.IsCreated());
    EXPECT_FALSE(tray.IsVisible());
}

TEST(MenuTest, ChosenItemIsPostedToTheOwnerByName) {
    TestWnd owner;
    ASSERT_TRUE(owner.Create(nullptr, ""));
    QStringList chosen;
    owner.onMessage = [&](unsigned message, ui::WParam w, ui::LParam) -> ui::LRESULT {
        // ItemName turns the message's wParam back into the name of the chosen item.
        if (message == ui::WM_MENUCLICK) chosen << ui::CMenuWnd::ItemName(w);
        return 0;
    };
    // A QPointer goes null when the menu deletes itself, which is what the waiting loops below
    // poll for.
    QPointer<ui::CMenuWnd> menu = ui::CMenuWnd::CreateMenu(owner.GetHWND(), QPoint(10, 10));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    QWidget* item = menu->FindControl("MenuAboutEle").Widget();
    QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
    // Polls for up to about 500 ms (100 × 5 ms) for the menu to close and delete itself.
    for (int i = 0; i < 100 && menu; ++i) QTest::qWait(5);
    EXPECT_EQ(chosen, QStringList{"MenuAboutEle"});
    EXPECT_TRUE(menu.isNull());  // a closed menu deletes itself

    // A click elsewhere closes the menu and chooses nothing.
    owner.move(400, 400);
    // With the owner at 400,400, a click at its own point 5,5 falls outside a menu opened at
    // 10,10.
    owner.ShowWindow();
    menu = ui::CMenuWnd::CreateMenu(owner.GetHWND(), QPoint(10, 10));
    ASSERT_TRUE(menu);
    const int fullHeight = menu->height();
    // Hiding an item shrinks the menu, so the menu's height follows its visible items.
    menu->SetItemVisible("MenuAboutEle", false);
    EXPECT_LT(menu->height(), fullHeight);
    QTest::mouseClick(owner.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    for (int i = 0; i < 100 && menu; ++i) QTest::qWait(5);
    EXPECT_TRUE(menu.isNull());
    // Still only the one item chosen by the first click.
    EXPECT_EQ(chosen.size(), 1);
}

TEST(MenuTest, OneMenuAtATimeAndEscapeClosesIt) {
    // An owner of 0 means no window receives the choice. Opening a second menu closes the first.
    QPointer<ui::CMenuWnd> first = ui::CMenuWnd::CreateMenu(0, QPoint(10, 10));
    ASSERT_TRUE(first);
    QPointer<ui::CMenuWnd> second = ui::CMenuWnd::CreateMenu(0, QPoint(200, 10));
    ASSERT_TRUE(second);
    for (int i = 0; i < 100 && first; ++i) QTest::qWait(5);
    EXPECT_TRUE(first.isNull());
    // OpenMenu reports the single menu that is open, and nullptr once Escape has closed it.
    EXPECT_EQ(ui::CMenuWnd::OpenMenu(), second.data());
    QTest::keyClick(second.data(), Qt::Key_Escape);
    for (int i = 0; i < 100 && second; ++i) QTest::qWait(5);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(ui::CMenuWnd::OpenMenu(), nullptr);
}

TEST(HotkeyTest, ParsesStoredPairs) {
    using H = GlobalHotkeys::Hotkey;
    // Modifier names match in any letter case, and the key is upper-cased; only the first
    // character of the key part counts ("m1" gives 'M'). A digit stays as it is. An unknown
    // modifier ("win"), or a missing key or comma, gives no hotkey.
    struct Case {
        const char* text;
        std::optional<H> expected;
    } cases[] = {
        {"ALT,s", H{GlobalHotkeys::MOD_ALT, 'S'}},
        {"ctrl,h", H{GlobalHotkeys::MOD_CONTROL, 'H'}},
        {"Shift,m1", H{GlobalHotkeys::MOD_SHIFT, 'M'}},
        {"alt,5", H{GlobalHotkeys::MOD_ALT, '5'}},
        {"win,s", std::nullopt},
        {"ALT,", std::nullopt},
        {"ALT", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(GlobalHotkeys::Parse(c.text), c.expected) << c.text;
    // "F5" keeps only 'F', so the name is the modifier and that letter joined by "+".
    EXPECT_EQ(GlobalHotkeys::Name(*GlobalHotkeys::Parse("ctrl,F5")), "CTRL+F");
}

// The offscreen platform has no X11 connection, so registration cannot even be tried.
TEST(HotkeyTest, WithoutAnX11DisplayRegistrationIsUnavailable) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    EXPECT_EQ(GlobalHotkeys::Instance().Register(wnd.GetHWND(), 1, *GlobalHotkeys::Parse("ALT,s")),
              GlobalHotkeys::Result::kUnavailable);
}

}  // namespace
