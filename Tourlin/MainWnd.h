#pragma once
// The first-run guide's window (class "MainWnd", skin "MainUI.xml"): five pages of pictures in
// the tab layout "tabpage", one "btnnext" click per page. The button moves to its place on each
// page ("pos", kButtonPos) and on the last one shows the finish picture; a click there, on
// "btnclose", or the window manager's close ends the guide. There is no way back.
//
// The pages, pictures and the button's first place come from the skin; the program only moves
// the button. UI thread only.

#include <QString>

#include "ui/CControlUI.h"
#include "ui/CTabLayoutUI.h"
#include "ui/WindowImplBase.h"

class MainWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    enum Page { PAGE1 = 0, PAGE2, PAGE3, PAGE4, PAGE5 };
    static constexpr int kPages = 5;
    // "btnnext"'s "pos" (left,top,right,bottom in the window) on each page.
    static constexpr const char* kButtonPos[kPages] = {"339,216,419,261", "374,329,454,374",
                                                       "890,387,970,432", "777,385,857,430",
                                                       "842,378,922,423"};
    // The button's picture on the last page.
    static constexpr const char* kFinishImage = "image\\btnfinish.png";

    QString GetWindowClassName() const override { return "MainWnd"; }
    QString GetSkinFile() const override { return "MainUI.xml"; }

    // What the skin lacks for the guide to work: "m_lpTab" (no "tabpage" of five pages),
    // "m_lpBtn" (no "btnnext"), or nothing.
    QString MissingControl() const;
    int CurrentPage() const { return m_lpTab.GetCurSel(); }

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    void OnCloseRequest() override;
    void OnFinalMessage() override;

  private:
    void SelectPage(int page);

    ui::CTabLayoutUI m_lpTab;
    ui::CControlUI m_lpBtn;
};
