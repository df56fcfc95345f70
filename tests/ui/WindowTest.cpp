/*
 * UI framework tests against the skin TestWnd.xml and its parts. A window is created from the
 * skin, its controls are found by name as typed handles, and the tests check what setters read
 * back and which Notify events clicks and keys produce, and in what order. They also cover list
 * rows built from item.xml (including empty rows filled later), the value ShowModal returns for
 * each way of closing, and skin parts loaded after the first paint. Every test builds its own
 * TestWnd and inspects its events, onNotify and call counters.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "TestWnd.h"
#include "ui/CAnimationUI.h"
#include "ui/CComboUI.h"
#include "ui/CDateTimeUI.h"
#include "ui/CDialogBuilder.h"
#include "ui/CEditUI.h"
#include "ui/CListUI.h"
#include "ui/COptionUI.h"
#include "ui/CProgressUI.h"
#include "ui/CTabLayoutUI.h"

namespace {

using ui::CControlUI;

// Clicks 6 px in from the left at half the height rather than at the centre. The ASSERT_NE only
// leaves this helper, not the calling test, because that is how gtest's fatal assertions work.
void Click(const CControlUI& control) {
    QWidget* w = control.Widget();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
}

TEST(WindowTest, CreatesFromSkinAndFindsControlsByName) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, "标题"));
    // InitWindow runs exactly once, inside Create.
    EXPECT_EQ(wnd.initCalls, 1);
    EXPECT_NE(wnd.GetHWND(), 0u);
    EXPECT_EQ(wnd.windowTitle(), "标题");
    // Create on a window that is already created fails.
    EXPECT_FALSE(wnd.Create(nullptr, "again"));

    EXPECT_EQ(wnd.FindControl("lbltext").GetText(), "hello");
    // A typed lookup gives a handle that is false when no control has that name, or when the
    // control is of another kind.
    EXPECT_TRUE(wnd.FindControl<ui::COptionUI>("chkmouse"));
    EXPECT_TRUE(wnd.FindControl<ui::CSliderUI>("sldvolume"));
    EXPECT_TRUE(wnd.FindControl<ui::CProgressUI>("progress"));
    EXPECT_TRUE(wnd.FindControl<ui::CEditUI>("edtname"));
    EXPECT_TRUE(wnd.FindControl<ui::CComboUI>("combofps"));
    EXPECT_TRUE(wnd.FindControl<ui::CDateTimeUI>("dtstart"));
    EXPECT_TRUE(wnd.FindControl<ui::CTabLayoutUI>("tabpages"));
    EXPECT_TRUE(wnd.FindControl<ui::CListUI>("listitems"));
    // A control of another kind, or none at all, gives a null handle that is safe to use.
    EXPECT_FALSE(wnd.FindControl<ui::CSliderUI>("lbltext"));
    // A missing control gives a null handle. Setters on it do nothing, and getters return empty
    // values.
    CControlUI missing = wnd.FindControl("nosuchcontrol");
    EXPECT_FALSE(missing);
    missing.SetText("x");
    missing.SetAttribute("visible", "false");
    EXPECT_EQ(missing.GetText(), "");

    // A skin that cannot be loaded makes Create fail. ShowModal on a window that was never created
    // returns IDCANCEL at once.
    TestWnd broken("NoSuchSkin.xml");
    EXPECT_FALSE(broken.Create(nullptr, "x"));
    EXPECT_EQ(broken.ShowModal(), ui::IDCANCEL);
}

TEST(WindowTest, ControlOperationsReadBackWhatWasSet) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    auto slider = wnd.FindControl<ui::CSliderUI>("sldvolume");
    slider.SetValue(40);
    EXPECT_EQ(slider.GetValue(), 40);
    auto combo = wnd.FindControl<ui::CComboUI>("combofps");
    // FindItem returns the item's index and matches case-sensitively unless told otherwise;
    // Qt::CaseInsensitive lets "30 FPS" match item 0.
    EXPECT_EQ(combo.FindItem("关闭"), 2);
    EXPECT_EQ(combo.FindItem("30 FPS", Qt::CaseInsensitive), 0);
    // The false here keeps the selection from notifying. The check at the end of the test requires
    // that none of the changes made by code reached Notify.
    EXPECT_TRUE(combo.SelectItem(1, false));
    EXPECT_EQ(combo.GetText(), "25 fps");
    // An index past the combo's items is refused.
    EXPECT_FALSE(combo.SelectItem(7));
    auto tabs = wnd.FindControl<ui::CTabLayoutUI>("tabpages");
    EXPECT_TRUE(tabs.SelectItem(1));
    EXPECT_EQ(tabs.GetCurSel(), 1);
    auto when = QDateTime(QDate(2024, 5, 2), QTime(13, 4, 5));
    auto picker = wnd.FindControl<ui::CDateTimeUI>("dtstart");
    picker.SetTime(when);
    EXPECT_EQ(picker.GetTime(), when);
    auto check = wnd.FindControl<ui::COptionUI>("chkmouse");
    check.SetCheck(true, false);
    EXPECT_TRUE(check.GetCheck());
    CControlUI label = wnd.FindControl("lbltext");
    label.SetVisible(false);
    EXPECT_FALSE(label.IsVisible());
    // The "visible" attribute has the same effect as SetVisible.
    label.SetAttribute("visible", "true");
    EXPECT_TRUE(label.IsVisible());
    // A file name is shown as it is, markup characters and all.
    label.SetPlainText("<b>a</b> & <c #ff0000>.mp4");
    EXPECT_EQ(label.GetText(), "<b>a</b> & <c #ff0000>.mp4");
    // The QLabel holds exactly the given string, so nothing in it is read as markup.
    EXPECT_EQ(qobject_cast<QLabel*>(label.Widget())->text(), label.GetText());
    label.SetAttribute("tooltip", "40");
    EXPECT_EQ(label.GetToolTip(), "40");
    EXPECT_EQ(label.GetAttribute("tooltip"), "40");
    // An animation handle can be taken on the label. Play accepts a backslashed path and fails for
    // a file that does not exist.
    auto picture = wnd.FindControl<ui::CAnimationUI>("lbltext");
    EXPECT_TRUE(picture.Play("img\\anim.gif"));
    EXPECT_TRUE(picture.IsPlaying());
    picture.Stop();
    EXPECT_FALSE(picture.IsPlaying());
    EXPECT_FALSE(picture.Play("img/missing.gif"));
    EXPECT_TRUE(wnd.events.isEmpty()) << wnd.events.join(",").toStdString();
}

TEST(WindowTest, UserActionsReachNotifyInTheirOrder) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    wnd.ShowWindow();
    Click(wnd.FindControl("btnok"));
    Click(wnd.FindControl("optone"));
    // Expected below: each click comes before its selectchanged, and choosing opttwo first reports
    // optone (now cleared) and then opttwo.
    Click(wnd.FindControl("opttwo"));  // the group clears "optone" too
    // Gives the event loop a turn between clicks, so the notifications for one click are in before
    // the next one.
    QTest::qWait(0);
    Click(wnd.FindControl("chkmouse"));
    QTest::qWait(0);
    EXPECT_EQ(wnd.events,
              QStringList({"click:btnok", "click:optone", "selectchanged:optone", "click:opttwo",
                           "selectchanged:optone", "selectchanged:opttwo", "click:chkmouse",
                           "selectchanged:chkmouse"}));
    EXPECT_FALSE(wnd.FindControl<ui::COptionUI>("optone").IsSelected());
    EXPECT_TRUE(wnd.FindControl<ui::COptionUI>("opttwo").IsSelected());

    wnd.events.clear();
    auto* edit = qobject_cast<QLineEdit*>(wnd.FindControl("edtname").Widget());
    edit->setFocus();
    // Each typed character gives one textchanged. SetText from code gives none, which is why only
    // two appear.
    QTest::keyClicks(edit, "ab");
    wnd.FindControl("edtname").SetText("set by code");
    auto* slider = qobject_cast<QSlider*>(wnd.FindControl("sldvolume").Widget());
    slider->setFocus();  // the edit loses the focus
    QTest::keyClick(slider, Qt::Key_Right);
    // Without the false argument, SelectItem notifies, and itemselect ends the list.
    wnd.FindControl<ui::CComboUI>("combofps").SelectItem(2);
    EXPECT_EQ(wnd.events,
              QStringList({"textchanged:edtname", "textchanged:edtname", "killfocus:edtname",
                           "valuechanged:sldvolume", "itemselect:combofps"}));
}

TEST(WindowTest, ListItemsFromItemSkinsKeepTheirOwnControls) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    wnd.ShowWindow();
    auto list = wnd.FindControl<ui::CListUI>("listitems");
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
        // Each item is its own widget built from item.xml, and Add takes it into the list.
        QWidget* item = ui::CDialogBuilder::Create("item.xml");
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(list.Add(item));
        // Every item has its own "lblname", so the search is limited to that item's controls.
        wnd.FindSubControl(CControlUI(item), "lblname").SetText(name);
    }
    ASSERT_EQ(list.GetCount(), 3);
    // Gives the list time to lay out its rows before reading them back.
    QTest::qWait(20);
    CControlUI second = list.GetItemAt(1);
    EXPECT_EQ(wnd.FindSubControl(second, "lblname").GetText(), "b.mp4");

    // A double click on an item activates it; the item is the sender.
    wnd.events.clear();
    // Qt names a scroll area's viewport "qt_scrollarea_viewport". The mouse events go there, where
    // the rows are.
    QWidget* viewport = list.Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
    ASSERT_NE(viewport, nullptr);
    QPoint inThird = list.GetItemAt(2).Widget()->geometry().center();
    // What the desktop sends for a double click: press, release, press, double click, release.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, inThird);
    QTest::mousePress(viewport, Qt::LeftButton, {}, inThird);
    // The double click event is built and sent by hand to complete the press, release, press,
    // double click, release sequence.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, inThird, viewport->mapToGlobal(inThird),
                    Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &dbl);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, inThird);
    // The item is the sender, here named "listitem".
    EXPECT_TRUE(wnd.events.contains("itemactivate:listitem")) << wnd.events.join(",").toStdString();
    EXPECT_EQ(list.GetCurSel(), 2);

    int clickedIndex = -1;
    wnd.onNotify = [&](ui::TNotifyUI& msg) {
        if (msg.sType == "click" && msg.pSender.GetName() == "btndel") {
            // GetItemIndex finds the row that contains the sender, so a control inside an item
            // gives that item's index; a control outside the list gives -1.
            clickedIndex = list.GetItemIndex(msg.pSender);
            list.RemoveAt(clickedIndex);  // removing the item from its own button is safe
        }
    };
    // Deleting the second row (index 1) moves "c.mp4" up to index 1.
    Click(wnd.FindSubControl(second, "btndel"));
    QTest::qWait(0);
    EXPECT_EQ(clickedIndex, 1);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(wnd.FindSubControl(list.GetItemAt(1), "lblname").GetText(), "c.mp4");
    EXPECT_EQ(list.GetItemIndex(wnd.FindControl("btnok")), -1);
}

TEST(WindowTest, ListRowsMayGetTheirItemsWhenTheyComeIntoView) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    wnd.ShowWindow();
    auto list = wnd.FindControl<ui::CListUI>("listitems");  // 200 high
    // 50 empty rows of 32 px each. An index past the end (51 with 50 rows) is refused.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(list.AddEmptyAt(i, 32));
    EXPECT_FALSE(list.AddEmptyAt(51, 32));
    EXPECT_EQ(list.GetCount(), 50);
    // An empty row has no item, so it gives a null handle.
    EXPECT_TRUE(list.GetItemAt(0).IsNull());
    QTest::qWait(20);
    // 200 / 32 = 6.25, so rows 0 to 6 are at least partly on screen: an inclusive range of 7 rows.
    EXPECT_EQ(list.GetVisibleRange(), std::make_pair(0, 6));

    ASSERT_TRUE(list.SetItemAt(3, ui::CDialogBuilder::Create("item.xml")));
    // SetItemAt only fills an empty row.
    EXPECT_FALSE(list.SetItemAt(3, ui::CDialogBuilder::Create("item.xml")));  // it has one
    EXPECT_EQ(list.GetItemIndex(wnd.FindSubControl(list.GetItemAt(3), "btndel")), 3);
    ASSERT_TRUE(list.SelectItem(40));  // scrolled into view
    QTest::qWait(20);
    const auto [first, last] = list.GetVisibleRange();
    EXPECT_LE(first, 40);
    EXPECT_GE(last, 40);
    // After scrolling, the window still spans 7 rows, with row 40 among them.
    EXPECT_EQ(last - first, 6);
    EXPECT_TRUE(list.RemoveAt(40));
    EXPECT_EQ(list.GetCount(), 49);
}

TEST(WindowTest, ShowModalReturnsTheValueGivenToClose) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    wnd.CenterWindow();
    wnd.onNotify = [&](ui::TNotifyUI& msg) {
        // Closing from inside the click handler ends ShowModal with the value given to Close.
        if (msg.sType == "click") wnd.Close(999);
    };
    // The zero-delay timer fires once ShowModal's loop is running, so the click happens inside the
    // modal loop.
    QTimer::singleShot(0, [&] { Click(wnd.FindControl("btnok")); });
    EXPECT_EQ(wnd.ShowModal(), 999);
    // After the modal loop the window is torn down: not created, OnFinalMessage called once, and
    // its controls no longer found.
    EXPECT_FALSE(wnd.IsCreated());
    EXPECT_EQ(wnd.finalCalls, 1);
    EXPECT_FALSE(wnd.FindControl("btnok"));
}

TEST(WindowTest, AWindowClosedBeforeShowModalIsNotShown) {
    TestWnd wnd;
    // Close is called during Create, from InitWindow.
    wnd.onInit = [&] { wnd.Close(4); };
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    EXPECT_EQ(wnd.ShowModal(), 4);  // returns without a loop that nothing would end
    EXPECT_EQ(wnd.finalCalls, 1);
    // Running the loop again does not repeat the teardown.
    QTest::qWait(0);
    EXPECT_EQ(wnd.finalCalls, 1);
}

TEST(WindowTest, AnOwnerThatGoesFirstLeavesItsDialogToItsOwnOwner) {
    auto* owner = new TestWnd;
    ASSERT_TRUE(owner->Create(nullptr, "owner"));
    owner->ShowWindow();
    TestWnd box;  // owned by this scope, like a message box on the stack
    ASSERT_TRUE(box.Create(owner, "box", ui::UI_WNDSTYLE_DIALOG));
    QTimer::singleShot(0, [&] {
        // The owner is destroyed while its dialog is in its modal loop. The dialog still closes
        // normally and returns its value.
        delete owner;
        box.Close(3);
    });
    EXPECT_EQ(box.ShowModal(), 3);
}

TEST(WindowTest, WindowManagerCloseIsNotAnOkResult) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    QTimer::singleShot(0, [&] { wnd.close(); });  // what the title bar's close button does
    // A close from the window manager ends the modal loop with IDCANCEL and still tears the window
    // down once.
    EXPECT_EQ(wnd.ShowModal(), ui::IDCANCEL);
    EXPECT_EQ(wnd.finalCalls, 1);
}

TEST(WindowTest, CloseOutsideAModalLoopTearsDownLater) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    wnd.ShowWindow();
    ui::WindowHandle handle = wnd.GetHWND();
    // Without a modal loop, Close hides the window at once. The teardown (OnFinalMessage) waits
    // for the next turn of the event loop, after which the handle refuses messages.
    wnd.Close(1);
    EXPECT_FALSE(wnd.isVisible());
    QTest::qWait(0);
    EXPECT_EQ(wnd.finalCalls, 1);
    EXPECT_FALSE(platform::PostMessage(handle, ui::WM_USER + 1, 0, 0));
}

TEST(WindowTest, APartOfTheSkinComesAfterTheFirstPaintInItsPlace) {
    TestWnd wnd;
    ASSERT_TRUE(wnd.Create(nullptr, ""));
    QStringList order;
    // The callback is held until the window's first paint, so it has not run before ShowWindow.
    wnd.AfterFirstPaint([&] {
        order << "after paint";
        EXPECT_TRUE(wnd.LoadSkinPart("TestPart.xml"));
    });
    EXPECT_TRUE(order.isEmpty());
    wnd.ShowWindow(true, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !order.isEmpty(); }, 5000));
    // The part's page stands where its placeholder stood, and its controls report to Notify.
    auto stack = wnd.FindControl<ui::CTabLayoutUI>("tabpages");
    ASSERT_TRUE(wnd.FindControl("btnlater"));
    // Exactly one "page1" widget: the part's page replaced the placeholder instead of being added
    // next to it.
    EXPECT_EQ(stack.Widget()->findChildren<QWidget*>("page1").size(), 1);
    // The part's page is selected so its button is showing and can be clicked.
    stack.SelectItem(1);
    QWidget* later = wnd.FindControl("btnlater").Widget();
    QTest::mouseClick(later, Qt::LeftButton, {}, later->rect().center());
    EXPECT_TRUE(wnd.events.contains("click:btnlater"));
    // Once painted, later work runs at once (queued).
    wnd.AfterFirstPaint([&] { order << "later"; });
    QTest::qWait(0);
    EXPECT_EQ(order, (QStringList{"after paint", "later"}));
    // A part whose place is missing changes nothing.
    EXPECT_FALSE(wnd.LoadSkinPart("TestPartMissing.xml"));
    EXPECT_TRUE(wnd.FindControl("page0"));
    EXPECT_FALSE(wnd.FindControl("nosuchplace"));
}

}  // namespace
