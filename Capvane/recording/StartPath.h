#pragma once
// The way from a record button to the recording's first frame, for every page but the camera
// page: the main window hides, the countdown runs modally, and the start is requested only once
// the X server has the countdown, the main window and the selector off the screen, so none of
// them is in the first frames. The main window stays hidden; the caller shows it again only
// with a failed start's message (or when the countdown is given up).
//
// One start at a time: Busy() from the countdown (or the hiding) until the start is requested.
// Cancel() (a stop during the countdown) ends it without a start. UI thread only.

#include <QObject>
#include <QPointer>
#include <QVector>
#include <functional>

#include "recording/FlashStartRecWnd.h"

class StartPath : public QObject {
    Q_OBJECT
  public:
    explicit StartPath(ui::WindowImplBase& main) : main_(main) {}

    // Hides the main window, runs the countdown and, unless it was given up, calls `start` once
    // `mustBeGone` (with the main window and the countdown) are off the screen. False when the
    // countdown was given up: the main window is shown again and nothing starts.
    bool Run(const QVector<QPointer<QWidget>>& mustBeGone, std::function<void()> start);
    // The same without the countdown (a scheduled task): hides the main window and calls
    // `start` once it and `mustBeGone` are off the screen. False (nothing done) while busy.
    bool RunWithoutCountdown(const QVector<QPointer<QWidget>>& mustBeGone,
                             std::function<void()> start);
    bool Busy() const { return counting_ || waiting_; }
    void Cancel();
    // The countdown on the screen, or nullptr.
    FlashStartRecWnd* Countdown() const { return countdown_.data(); }

  private:
    void StartWhenGone(QVector<QPointer<QWidget>> gone, unsigned generation,
                       std::function<void()> start);

    ui::WindowImplBase& main_;
    QPointer<FlashStartRecWnd> countdown_;
    bool counting_ = false;
    bool waiting_ = false;
    unsigned generation_ = 0;  // counts runs, so a cancelled wait never starts
};
