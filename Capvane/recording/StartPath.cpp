/*
 * Sequences the start of a recording. Both Run and RunWithoutCountdown hide the main window, and
 * Run also holds a modal countdown. Each then hands over to StartWhenGone, which calls the start
 * callback only after the display server no longer shows the windows. generation_ is bumped by
 * every run and by Cancel. The waiting lambda keeps the value it was given and does nothing once
 * that value is stale, so a cancelled or superseded run never starts.
 */
#include "recording/StartPath.h"

#include "recording/FlashStartRecWnd.h"
#include "ui/WaylandWindow.h"
#include "ui/X11Window.h"

namespace {

// Longer than any unmap takes; a window manager that never lets go must not stop the start.
constexpr int kOffScreenDeadlineMs = 2000;

}  // namespace

bool StartPath::Run(const QVector<QPointer<QWidget>>& mustBeGone, std::function<void()> start) {
    if (Busy()) return false;
    // Taken before ShowModal: a Cancel during the modal loop bumps generation_, and the check
    // after it catches that even when the countdown reported IDOK.
    const unsigned generation = ++generation_;
    main_.ShowWindow(false);
    counting_ = true;
    FlashStartRecWnd countdown;
    // countdown_ points at a stack object; it is cleared before Run returns, so Countdown() and
    // Cancel never reach it afterwards.
    countdown_ = &countdown;
    // Stays IDCANCEL when the countdown window cannot be created, which ends the run like a
    // give-up.
    int result = ui::IDCANCEL;
    if (countdown.Create(&main_, QString(),
                         ui::UI_WNDSTYLE_DIALOG | ui::UI_WNDSTYLE_TOPMOST | ui::UI_WNDSTYLE_TOOL)) {
        countdown.CenterWindow();
        result = countdown.ShowModal();
    }
    QVector<QPointer<QWidget>> gone = mustBeGone;
    gone << QPointer<QWidget>(&main_) << QPointer<QWidget>(&countdown);
    countdown_.clear();
    counting_ = false;
    // The main window is shown here for every failed countdown, including the one Cancel closes
    // with IDCANCEL.
    if (result != ui::IDOK || generation != generation_) {
        main_.ShowWindow(true, true);
        return false;
    }
    StartWhenGone(std::move(gone), generation, std::move(start));
    return true;
}

bool StartPath::RunWithoutCountdown(const QVector<QPointer<QWidget>>& mustBeGone,
                                    std::function<void()> start) {
    if (Busy()) return false;
    main_.ShowWindow(false);
    QVector<QPointer<QWidget>> gone = mustBeGone;
    gone << QPointer<QWidget>(&main_);
    // counting_ is never set on this path; Busy() becomes true when StartWhenGone sets waiting_.
    StartWhenGone(std::move(gone), ++generation_, std::move(start));
    return true;
}

void StartPath::StartWhenGone(QVector<QPointer<QWidget>> gone, unsigned generation,
                              std::function<void()> start) {
    // Set before the wait is requested, so Busy() holds throughout and Cancel can clear it.
    waiting_ = true;
    auto go = [this, generation, start = std::move(start)] {
        // waiting_ is cleared before start() runs, so the start no longer counts as busy.
        if (generation != generation_ || !waiting_) return;
        waiting_ = false;
        start();
    };
    // A Wayland compositor says nothing of a window it stops showing; once it has handled the
    // hiding, no frame it draws shows the window.
    if (ui::wayland::Active())
        ui::wayland::WhenCaughtUp(this, std::move(go));
    else
        ui::x11::WhenOffScreen(this, gone, kOffScreenDeadlineMs, std::move(go));
}

void StartPath::Cancel() {
    if (!Busy()) return;
    // Makes both a pending countdown result and a pending wait stale.
    ++generation_;
    if (FlashStartRecWnd* countdown = countdown_.data()) countdown->Close(ui::IDCANCEL);
    // Only a wait reshows the window here; a countdown is reshown by Run once ShowModal returns.
    if (waiting_) {
        waiting_ = false;
        main_.ShowWindow(true, true);
    }
}
