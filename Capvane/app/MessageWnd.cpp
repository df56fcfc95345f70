/*
 * Shows a modal question box whose buttons and their result codes depend on a style number:
 * InitWindow relabels, hides and remaps the skin's buttons for that style, and Notify turns a
 * click into Close with the code stored for the clicked button.
 */
#include "app/MessageWnd.h"

#include "ui/CTabLayoutUI.h"

// The box exists only for this one modal showing, and the value returned by ShowModal is the code
// that Notify passed to Close.
int MessageWnd::MessageBox(QWidget* owner, const QString& content, const QString& title,
                           int style) {
    MessageWnd box(owner, content, title, style);
    return box.ShowModal();
}

MessageWnd::MessageWnd(QWidget* owner, const QString& content, const QString& title, int style)
    : content_(content), title_(title), style_(style) {
    // The window is centred only when the skin window was actually created.
    if (Create(owner, "msgwnd", ui::UI_WNDSTYLE_DIALOG)) CenterWindow();
}

void MessageWnd::InitWindow() {
    setFixedSize(size());  // no sizing frame
    FindControl("closebtn").SetVisible(false);
    ui::CControlUI left = FindControl("leftbtn");
    ui::CControlUI right = FindControl("rightbtn");
    // Each style sets only the codes it changes; the rest keep leftResult_ 3 and rightResult_ 4,
    // so style 4's single right button answers 3.
    switch (style_) {
        case 0:
            break;
        case 1:
            left.SetText("继续");
            leftResult_ = 5;
            break;
        case 2:
            left.SetText("确定");
            right.SetText("继续");
            rightResult_ = 5;
            break;
        case 3:
            right.SetVisible(false);
            break;
        case 4:
            left.SetVisible(false);
            rightResult_ = 3;
            break;
        case 6:
            left.SetVisible(false);
            right.SetVisible(false);
            break;
        default:  // 5 and unknown styles keep the skin's buttons
            break;
    }
    FindControl<ui::CTabLayoutUI>("msgtab").SelectItem(0);
    FindControl("contentlbl").SetText(content_);
    FindControl("apptitlelbl").SetText(title_);
}

void MessageWnd::Notify(ui::TNotifyUI& msg) {
    if (msg.sType != "click") return;
    const QString name = msg.pSender.GetName();
    // Only click events get here, and the branches go by the sender's name, so a button renamed in
    // the skin falls to the last branch and answers 3.
    if (name == "leftbtn")
        Close(leftResult_);
    else if (name == "rightbtn")
        Close(rightResult_);
    else if (name == "closebtn")
        Close(4);
    else
        Close(3);
}
