/*
 * Checks the message boxes: every skin in the index builds, MsgMessageBox shows its texts and
 * closes on its buttons, a skin without the expected labels is reported through the system dialogs
 * yet still shown, and each MessageWnd style labels and shows its buttons and returns a result per
 * button. Every modal box is answered by a zero-delay timer queued before ShowModal, so the click
 * or close runs inside the modal loop.
 */
#include <QTest>
#include <QTimer>

#include "TempHome.h"
#include "app/MessageWnd.h"
#include "app/MsgMessageBox.h"
#include "ui/CDialogBuilder.h"
#include "ui/CPaintManagerUI.h"
#include "ui/SystemDialogs.h"

namespace {

class MessageBoxTest : public testsupport::TempHomeTest {};

// The window is captured by reference, so it must still exist when the timer fires, which is
// inside the following ShowModal; an ASSERT failure here returns only from the lambda.
void ClickLater(ui::WindowImplBase& wnd, const QString& control) {
    QTimer::singleShot(0, [&wnd, control] {
        QWidget* w = wnd.FindControl(control).Widget();
        ASSERT_NE(w, nullptr) << control.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    });
}

// The three named skins must be in the index, and every skin in it must build a root widget; the
// unique_ptr deletes each root after its check.
TEST_F(MessageBoxTest, EverySkinOfTheIndexLoads) {
    QStringList skins = ui::CPaintManagerUI::GetSkinIndex();
    EXPECT_TRUE(skins.contains("MsgboxNewNew.xml"));
    EXPECT_TRUE(skins.contains("Msgbox.xml"));
    EXPECT_TRUE(skins.contains("SysMenu.xml"));
    for (const QString& skin : skins) {
        std::unique_ptr<QWidget> root(ui::CDialogBuilder::Create(skin));
        EXPECT_NE(root, nullptr) << skin.toStdString();
    }
}

TEST_F(MessageBoxTest, MsgMessageBoxShowsItsTextsAndClosesOnItsButton) {
    MsgMessageBox box(nullptr, "没有摄像头", "");
    ASSERT_TRUE(box.IsCreated());
    EXPECT_EQ(box.GetWindowClassName(), "MsgboxWnd");
    EXPECT_EQ(box.windowTitle(), "msg");
    EXPECT_EQ(box.FindControl("msglbltext").GetText(), "没有摄像头");
    // An empty title argument gives this default title; the box below shows a given title
    // replacing it.
    EXPECT_EQ(box.FindControl("msglbltitle").GetText(), "提示信息");
    EXPECT_FALSE(box.FindControl("msgnbtnshowhelp").IsVisible());
    box.ShowHelpButton();
    EXPECT_TRUE(box.FindControl("msgnbtnshowhelp").IsVisible());
    ClickLater(box, "msgbtnclose");
    box.ShowModal();
    // Clicking the close button ends the modal loop and leaves the box no longer created.
    EXPECT_FALSE(box.IsCreated());

    // The text is passed with markup as it stands; only the title is checked here.
    MsgMessageBox titled(nullptr, "<b>x.mp4", "警告");
    EXPECT_EQ(titled.FindControl("msglbltitle").GetText(), "警告");
    ClickLater(titled, "msgbtnok");
    titled.ShowModal();
}

// Records the system message boxes instead of showing them.
class RecordingDialogs : public ui::SystemDialogs::Provider {
  public:
    QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
    QString ChooseFolder(QWidget*, const QString&, const QString&) override { return {}; }
    // Recorded as "caption: text", which is the form the expectation below compares against.
    void Message(QWidget*, const QString& text, const QString& caption) override {
        messages << caption + ": " + text;
    }
    bool AskYesNo(QWidget*, const QString&, const QString&) override { return false; }
    QStringList messages;
};

TEST_F(MessageBoxTest, ASkinWithoutTheLabelsIsReportedAndStillShown) {
    const QString skins = ui::CPaintManagerUI::GetResourcePath();
    // The broken copy has only the close button, so the box can still be closed while its text and
    // title labels are missing.
    const std::string broken = root_ + "/skins/MsgboxNewNew.xml";
    testsupport::WriteFile(broken,
                           "<ui version=\"4.0\"><widget class=\"QFrame\" name=\"x\">"
                           "<widget class=\"QPushButton\" name=\"msgbtnclose\"/></widget></ui>");
    ui::CPaintManagerUI::SetResourcePath(QString::fromStdString(root_ + "/skins"));
    RecordingDialogs dialogs;
    ui::SystemDialogs::SetProvider(&dialogs);
    {
        // The box lives in its own scope, so it is destroyed while the recording provider is still
        // installed.
        MsgMessageBox box(nullptr, "text", "");
        EXPECT_TRUE(box.IsCreated());
        ClickLater(box, "msgbtnclose");
        box.ShowModal();
    }
    // The provider and resource path are put back so later tests load the real skins and show real
    // dialogs.
    ui::SystemDialogs::SetProvider(nullptr);
    ui::CPaintManagerUI::SetResourcePath(skins);
    EXPECT_EQ(dialogs.messages, QStringList{"MsgWnd: 获取控件失败"});
}

TEST_F(MessageBoxTest, MessageWndStylesGiveTheirResults) {
    // `shown`: the buttons visible, "L" left and "R" right; `texts`: "left/right".
    struct Case {
        int style;
        const char* click;
        int result;
        std::string shown;
        QString texts;
    } cases[] = {
        {.style = 0, .click = "leftbtn", .result = 3, .shown = "LR", .texts = "确定/取消"},
        {.style = 0, .click = "rightbtn", .result = 4, .shown = "LR", .texts = "确定/取消"},
        {.style = 1, .click = "leftbtn", .result = 5, .shown = "LR", .texts = "继续/取消"},
        {.style = 1, .click = "rightbtn", .result = 4, .shown = "LR", .texts = "继续/取消"},
        {.style = 2, .click = "leftbtn", .result = 3, .shown = "LR", .texts = "确定/继续"},
        {.style = 2, .click = "rightbtn", .result = 5, .shown = "LR", .texts = "确定/继续"},
        {.style = 3, .click = "leftbtn", .result = 3, .shown = "L", .texts = "确定/取消"},
        {.style = 4, .click = "rightbtn", .result = 3, .shown = "R", .texts = "确定/取消"},
        {.style = 5, .click = "rightbtn", .result = 4, .shown = "LR", .texts = "确定/取消"},
        {.style = 6, .click = "apptitlelbl", .result = -1, .shown = "", .texts = "确定/取消"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " " << c.click);
        MessageWnd box(nullptr, "请勿退出更新,否则程序将自动退出。是否退出。", "提示", c.style);
        ASSERT_TRUE(box.IsCreated());
        EXPECT_EQ(box.FindControl("contentlbl").GetText(),
                  "请勿退出更新,否则程序将自动退出。是否退出。");
        EXPECT_EQ(box.FindControl("apptitlelbl").GetText(), "提示");
        EXPECT_FALSE(box.FindControl("closebtn").IsVisible());
        EXPECT_EQ(box.FindControl("leftbtn").IsVisible(), c.shown.find('L') != std::string::npos);
        EXPECT_EQ(box.FindControl("rightbtn").IsVisible(), c.shown.find('R') != std::string::npos);
        EXPECT_EQ(
            box.FindControl("leftbtn").GetText() + "/" + box.FindControl("rightbtn").GetText(),
            c.texts);
        // A negative result marks the style with no visible button: the window is closed as a
        // window manager would close it, and ShowModal must return kClosedBySystem.
        if (c.result < 0) {
            QTimer::singleShot(0, [&box] { box.close(); });
            // For style 6 the click field is never used, because this branch closes the box
            // instead.
            EXPECT_EQ(box.ShowModal(), MessageWnd::kClosedBySystem);
        } else {
            ClickLater(box, c.click);
            EXPECT_EQ(box.ShowModal(), c.result);
        }
    }
}

TEST_F(MessageBoxTest, WindowManagerCloseIsNoButtonsAnswer) {
    // The timer looks for a visible MessageWnd among the top-level widgets, because the static
    // MessageBox creates the box itself.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<MessageWnd*>(w); box && box->isVisible()) box->close();
    });
    int result = MessageWnd::MessageBox(nullptr, "是否退出", "提示", 1);
    EXPECT_EQ(result, MessageWnd::kClosedBySystem);
    // Style 1 answers 5 on its left button and 4 on its right one, so the close must match neither
    // button.
    EXPECT_NE(result, 4);
    EXPECT_NE(result, 5);
}

}  // namespace
