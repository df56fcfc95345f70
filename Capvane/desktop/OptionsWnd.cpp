/*
 * Runs the options dialog: InitWindow fills the common and shortcut tabs from the settings, embeds
 * the schedule editor when a book and a host were given, and shows the first tab. Every way of
 * closing goes through TryClose, which checks the watermark fields, hands the entered shortcuts to
 * AppHotkeys::Replace (or only to Check without an AppHotkeys), and only then saves and closes.
 * The schedule editor sees each notification and timer first. While open the dialog listens for
 * the desktop's shortcut changes, and its destructor removes that listener.
 */
#include "desktop/OptionsWnd.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStandardPaths>
#include <string>

#include "app/MsgMessageBox.h"
#include "desktop/AppHotkeys.h"
#include "settings/SettingsStore.h"
#include "ui/CComboUI.h"
#include "ui/COptionUI.h"
#include "ui/CTabLayoutUI.h"
#include "ui/SystemDialogs.h"
#include "ui/X11Window.h"

namespace {

constexpr const char* kTabs[] = {"optbtncommon", "optbtnschedule", "optbtnshortcut"};
// The marker beside the tabs moves down 50 px per tab.
constexpr const char* kTabMarkPadding[] = {"0,10,0,0", "0,60,0,0", "0,110,0,0"};
constexpr const char* kExitRadios[] = {"optradiomin", "optradioexit"};
constexpr const char* kWatermarkRadios[] = {"optradionowatermarknone", "optradiowordwatermarktext",
                                            "optradiopicwatermarkpic"};
constexpr const char* kCornerRadios[] = {"optradiowmposlefttop", "optradiowmposrighttop",
                                         "optradiowmposleftbottom", "optradiowmposrightbottom"};
constexpr const char* kWatermarkGroups[] = {"optvrtwmpng", "optvrtwmtext", "opthrtwmpos"};
// PLAY, STOP, SHOWMAIN: the modifier combo and the key edit.
constexpr struct {
    const char* combo;
    const char* edit;
} kShortcuts[] = {{"optcomboplayss", "opseditplay"},
                  {"optcombostopss", "opseditstop"},
                  {"optcomboshowmainss", "opseditshowmain"}};

// The index of the first selected radio in names, or -1 when none is.
template <size_t N>
int CheckedIndex(const ui::WindowImplBase& window, const char* const (&names)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (window.FindControl<ui::COptionUI>(names[i]).IsSelected()) return int(i);
    return -1;
}

template <size_t N>
bool AllExist(const ui::WindowImplBase& window, const char* const (&names)[N]) {
    for (const char* name : names)
        if (!window.FindControl(name)) return false;
    return true;
}

std::string Utf8(const QString& text) { return text.toStdString(); }

}  // namespace

OptionsWnd::OptionsWnd(AppHotkeys* hotkeys, ScheduleBook* book, ScheduleHost* host)
    : hotkeys_(hotkeys), book_(book), host_(host) {}

OptionsWnd::~OptionsWnd() {
    if (hotkeys_) hotkeys_->OnDesktopChange(nullptr);
}

void OptionsWnd::InitWindow() {
    LoadCommon();
    LoadShortcuts();
    // The schedule tab holds the schedule page's editor, from its own skin.
    if (book_ && host_ && LoadSkinPart("SchedulePage.xml")) {
        // Only made when the schedule skin part loads; otherwise the tab stays without an editor.
        schedule_ = std::make_unique<ScheduleEditor>(*this, *book_, *host_);
        schedule_->Init();
        // The tab's header names the page already.
        FindControl("pgschead").SetVisible(false);
    }
    SelectTab(0);
}

void OptionsWnd::SelectTab(int index) {
    // Indexes outside 0 to 2 are ignored.
    if (index < 0 || index > 2) return;
    FindControl<ui::CTabLayoutUI>("opttablayout").SelectItem(index);
    for (int i = 0; i < 3; ++i)
        FindControl(kTabs[i]).SetAttribute("textcolor", i == index ? "#ffffffff" : "#ff9a9a9d");
    FindControl("optctlsplit1").SetAttribute("padding", kTabMarkPadding[index]);
}

void OptionsWnd::LoadCommon() {
    SettingsStore settings;
    FindControl<ui::COptionUI>("radiocountdown").SetCheck(settings.GetCountdown() == "1", false);
    // A stored "0" selects the first exit radio; any other value, empty included, selects the
    // second.
    FindControl<ui::COptionUI>(kExitRadios[settings.GetExitOption() == "0" ? 0 : 1])
        .Selected(true, false);
    FindControl<ui::COptionUI>("optradioshowmsg").SetCheck(settings.GetShowExit(), false);
    const int kind = static_cast<int>(settings.GetWatermarkKind());
    // A negative kind selects no radio, and ShowWatermarkGroups then hides all three groups.
    if (kind >= 0) FindControl<ui::COptionUI>(kWatermarkRadios[kind]).Selected(true, false);
    ShowWatermarkGroups(kind);
    const std::string corner = settings.GetWatermarkPos();
    // Only a single digit from 0 to 3 selects a corner; anything else leaves every corner
    // unselected.
    if (corner.size() == 1 && corner[0] >= '0' && corner[0] <= '3')
        FindControl<ui::COptionUI>(kCornerRadios[corner[0] - '0']).Selected(true, false);
    FindControl("opteditwatermarktext")
        .SetText(QString::fromStdString(settings.GetWatermarkText()));
    FindControl("opteditwatermarkpng")
        .SetText(QString::fromStdString(settings.GetWatermarkPicFileName()));
}

void OptionsWnd::ShowShortcutHint() {
    if (const auto triggers = hotkeys_ ? hotkeys_->DesktopTriggers() : std::nullopt) {
        // The desktop's portal decides the keys; ours were only its preferences, so they are
        // shown as it assigned them and changed in its own settings.
        QStringList named;
        for (const QString& trigger : *triggers)
            named << (trigger.isEmpty() ? QStringLiteral("未分配") : trigger);
        while (named.size() < 3) named << QStringLiteral("未分配");
        FindControl("optlblshortcuthint")
            .SetText(QStringLiteral("桌面分配的全局快捷键：开始/暂停 %1，停止 %2，显示/隐藏主窗口 "
                                    "%3。请在桌面的设置中更改。")
                         .arg(named[0], named[1], named[2]));
        // The keys are the desktop's, so the form for editing them is disabled.
        FindControl("optshortcutform").SetEnabled(false);
        return;
    }
    // Shortcuts are key grabs on the X display; a Wayland desktop without the portal's
    // shortcuts gives a client none, so what is set here would never fire there.
    if (!ui::x11::Available()) FindControl("optlblshortcuthint").SetText(kNoShortcutsHint);
}

void OptionsWnd::LoadShortcuts() {
    ShowShortcutHint();
    // The desktop may answer while the dialog is open.
    if (hotkeys_) hotkeys_->OnDesktopChange([this] { ShowShortcutHint(); });
    FindControl<ui::COptionUI>("optmouseradio1")
        .Selected(SettingsStore().GetShowMouse() != 0, false);
    const AppHotkeys::Shortcuts stored = AppHotkeys::Stored();
    for (size_t i = 0; i < stored.size(); ++i) {
        const QString value = QString::fromStdString(stored[i]);
        const qsizetype comma = value.indexOf(',');
        auto combo = FindControl<ui::CComboUI>(kShortcuts[i].combo);
        // The part before the comma picks the combo item case-insensitively; no comma or no match
        // selects the first item. "ctrl,s" selects a "CTRL" item and puts "s" in the edit; a value
        // without a comma goes whole into the edit.
        const int item = comma < 0 ? -1 : combo.FindItem(value.left(comma), Qt::CaseInsensitive);
        combo.SelectItem(qMax(0, item), false);
        FindControl(kShortcuts[i].edit).SetText(comma < 0 ? value : value.mid(comma + 1));
    }
}

void OptionsWnd::ShowWatermarkGroups(int choice) {
    // With a group missing only the error box shows, and no visibility changes.
    if (!AllExist(*this, kWatermarkGroups)) {
        MsgMessageBox box(this, QStringLiteral("找不到水印设置控件"), QStringLiteral("错误"));
        box.ShowModal();
        return;
    }
    FindControl("optvrtwmpng").SetVisible(choice == 2);
    FindControl("optvrtwmtext").SetVisible(choice == 1);
    FindControl("opthrtwmpos").SetVisible(choice == 1 || choice == 2);
}

void OptionsWnd::Notify(ui::TNotifyUI& msg) {
    // The schedule editor gets every notification first and keeps the ones it handles.
    if (schedule_ && schedule_->Notify(msg)) return;
    const QString name = msg.pSender.GetName();
    if (msg.sType == "click") {
        for (int i = 0; i < 3; ++i)
            if (name == QLatin1String(kTabs[i])) SelectTab(i);
        if (name == "optbtnbrowsewatermark")
            BrowsePicture();
        else if (name == "closebtn")
            TryClose();
    } else if (msg.sType == "selectchanged") {
        for (const char* radio : kWatermarkRadios)
            if (name == QLatin1String(radio) && ui::COptionUI(msg.pSender).IsSelected())
                ShowWatermarkGroups(CheckedIndex(*this, kWatermarkRadios));
    }
}

void OptionsWnd::BrowsePicture() {
    auto edit = FindControl("opteditwatermarkpng");
    // From the current picture's folder; the user's pictures the first time.
    const QFileInfo current(edit.GetText());
    QString folder = current.absolutePath();
    // An empty field, or a folder that does not exist, falls back to the user's pictures folder.
    if (edit.GetText().isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString chosen = ui::SystemDialogs::OpenFile(this, QStringLiteral("选择水印图片"), folder,
                                                       "png (*.[pP][nN][gG])");
    if (!chosen.isEmpty()) edit.SetText(QDir::toNativeSeparators(chosen));
}

AppHotkeys::Shortcuts OptionsWnd::EnteredShortcuts() const {
    AppHotkeys::Shortcuts shortcuts;
    // The combo text and the edit text joined by a comma: "ALT" and "s" give "ALT,s".
    for (size_t i = 0; i < shortcuts.size(); ++i)
        shortcuts[i] = Utf8(FindControl(kShortcuts[i].combo).GetText() + "," +
                            FindControl(kShortcuts[i].edit).GetText());
    return shortcuts;
}

void OptionsWnd::Refuse(const QString& text) {
    MsgMessageBox box(this, text, QString());
    box.ShowModal();
}

bool OptionsWnd::TryClose() {
    const int watermark = CheckedIndex(*this, kWatermarkRadios);
    const char* needed = watermark == 1   ? "opteditwatermarktext"
                         : watermark == 2 ? "opteditwatermarkpng"
                                          : nullptr;
    // Text watermark needs its text, picture watermark its file; none needs neither.
    if (needed && FindControl(needed).GetText().isEmpty()) {
        Refuse(QStringLiteral("请设置好水印文字、图片路径或选择不使用水印"));
        return false;
    }
    const AppHotkeys::Shortcuts shortcuts = EnteredShortcuts();
    // With an AppHotkeys the new keys are registered here, before anything is saved; a refusal
    // keeps the dialog open and the settings unchanged.
    if (auto refusal = hotkeys_ ? hotkeys_->Replace(shortcuts) : AppHotkeys::Check(shortcuts)) {
        Refuse(*refusal);
        return false;
    }
    Save();
    // The task list was saved with each change; a region frame the tab asked for goes.
    if (schedule_ && schedule_->RegionAsked() && host_) host_->HideScheduleRegion();
    Close(ui::IDOK);
    return true;
}

void OptionsWnd::Save() {
    SettingsStore settings;
    settings.SetShowMouse(FindControl<ui::COptionUI>("optmouseradio1").IsSelected());
    const AppHotkeys::Shortcuts shortcuts = EnteredShortcuts();
    settings.SetShortcutPlay(shortcuts[0]);
    settings.SetShortcutStop(shortcuts[1]);
    settings.SetShortcutShowMain(shortcuts[2]);

    // Each setting is written only when its control exists or one of its radios is selected;
    // otherwise the stored value stays.
    if (auto countdown = FindControl<ui::COptionUI>("radiocountdown"))
        settings.SetCountdown(countdown.IsSelected() ? "1" : "0");
    if (const int exit = CheckedIndex(*this, kExitRadios); exit >= 0)
        settings.SetExitOption(std::to_string(exit));
    if (auto ask = FindControl<ui::COptionUI>("optradioshowmsg"))
        settings.SetShowExit(ask.IsSelected());
    if (const int kind = CheckedIndex(*this, kWatermarkRadios); kind >= 0)
        settings.SetWatermark(std::to_string(kind));
    if (const int corner = CheckedIndex(*this, kCornerRadios); corner >= 0)
        settings.SetWatermarkPos(std::to_string(corner));
    if (auto text = FindControl("opteditwatermarktext"))
        settings.SetWatermarkText(Utf8(text.GetText()));
    if (auto picture = FindControl("opteditwatermarkpng"))
        settings.SetWatermarkPicFileName(Utf8(picture.GetText()));
}

ui::LRESULT OptionsWnd::HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam,
                                            bool& handled) {
    // Timers are handled only when the schedule editor claims them.
    handled = message == ui::WM_TIMER && schedule_ && schedule_->OnTimer(unsigned(wParam));
    return 0;
}

// A window-manager close is refused like the close button when the checks fail.
void OptionsWnd::OnCloseRequest() { TryClose(); }

void OptionsWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        TryClose();
        return;
    }
    WindowImplBase::keyPressEvent(event);
}
