#pragma once
// The settings dialog ("Options.xml", class "OptionsWnd", title "设置"): the countdown, what the
// close button does and whether it asks, the watermark (none, text or picture, and its corner),
// the three global shortcuts and the mouse pointer; tab page 1 is the schedule tab, the same task
// editor as the main window's schedule page (ScheduleEditor) on the same task book.
//
// It loads the settings when it opens and writes them when it closes; there is no cancel. The
// close button, the window manager's close, Alt+F4 and Escape all run the closing steps: a text
// or picture watermark without its text or picture, a shortcut key that is empty or not a letter
// or digit, and a shortcut pair that is taken (by another program, or twice here) refuse the
// close with a message, and then nothing is saved and the live shortcuts stay. Otherwise the
// shortcuts are registered anew, together, and every value is saved; the features read them at
// their next use. Where the desktop's portal binds the shortcuts, the tab shows the keys it
// assigned and the form, which only told the desktop our preferences, is greyed. Made for one
// showing, run modally. UI thread only.

#include <QString>
#include <memory>

#include "desktop/AppHotkeys.h"
#include "schedule/ScheduleEditor.h"
#include "ui/WindowImplBase.h"

class OptionsWnd : public ui::WindowImplBase {
    Q_OBJECT
  public:
    // The shortcuts tab's hint on a desktop that gives no global shortcuts.
    static constexpr const char* kNoShortcutsHint =
        "这个桌面不提供全局快捷键，请使用托盘图标和录制工具条控制录制。";
    // The shortcuts are those of `hotkeys` (none: only saved). The schedule tab edits `book`
    // for `host` (none: the tab stays empty).
    explicit OptionsWnd(AppHotkeys* hotkeys, ScheduleBook* book = nullptr,
                        ScheduleHost* host = nullptr);
    ~OptionsWnd() override;

    QString GetWindowClassName() const override { return "OptionsWnd"; }
    QString GetSkinFile() const override { return "Options.xml"; }

    // Shows tab page `index` (0 common, 1 schedule, 2 shortcuts) with its header highlighted.
    void SelectTab(int index);
    // The closing steps; false when the close was refused (the dialog stays open).
    bool TryClose();

  protected:
    void InitWindow() override;
    void Notify(ui::TNotifyUI& msg) override;
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override;
    void OnCloseRequest() override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void LoadCommon();
    void LoadShortcuts();
    // The shortcuts tab's hint: the desktop's assignment, or that it gives none, or the rule.
    void ShowShortcutHint();
    void ShowWatermarkGroups(int choice);
    void BrowsePicture();
    // Each: the modifier combo's text, a comma, the key edit's text ("ALT,s").
    AppHotkeys::Shortcuts EnteredShortcuts() const;
    void Save();
    void Refuse(const QString& text);

    AppHotkeys* hotkeys_;
    ScheduleBook* book_;
    ScheduleHost* host_;
    std::unique_ptr<ScheduleEditor> schedule_;
};
