#pragma once
// The task editor and list on a schedule page (skin "SchedulePage.xml"): the main window's page
// 6 and the options window's schedule tab, each an editor over the one ScheduleBook. Creating
// and removing go through the book, which saves the file and wakes the scheduler before the
// user is told it worked. Each list row (skin "listitemschedule.xml") holds its task's id in
// "optscitemdata". UI thread only.

#include <QString>
#include <cstdint>
#include <string>

#include "schedule/ScheduleBook.h"

namespace ui {
class WindowImplBase;
struct TNotifyUI;
}  // namespace ui

class ScheduleEditor;

// What an editor needs from the program around it (the main window).
class ScheduleHost {
  public:
    virtual ~ScheduleHost() = default;
    // A scheduled recording runs: the list is locked meanwhile.
    virtual bool IsScheduleRunning() const = 0;
    // The id of the task whose recording runs, 0 when none.
    virtual std::uint64_t RunningScheduleTask() const = 0;
    // Every live editor is known to the host, which refreshes their rows when a task's
    // recording starts or ends (the options window's tab may be open meanwhile).
    virtual void AddScheduleEditor(ScheduleEditor* editor) = 0;
    virtual void RemoveScheduleEditor(ScheduleEditor* editor) = 0;
    // The region text of the region frame on the screen, or empty when there is none.
    virtual std::string ScheduleRegionText() const = 0;
    virtual void ShowScheduleRegionSelector() = 0;
    // Hides a region frame shown for a schedule task.
    virtual void HideScheduleRegion() = 0;
    virtual void OpenRecordingList() = 0;
    virtual void OpenSaveFolder() = 0;
};

class ScheduleEditor {
  public:
    // The window's timer that opens the region selection after "区域模式" was chosen.
    static constexpr unsigned kTimerRegion = 5;

    ScheduleEditor(ui::WindowImplBase& window, ScheduleBook& book, ScheduleHost& host);
    ~ScheduleEditor();
    ScheduleEditor(const ScheduleEditor&) = delete;
    ScheduleEditor& operator=(const ScheduleEditor&) = delete;

    // Fills the time combos (preselected to now), the dates, the list and the repeat switch.
    void Init();
    // Rebuilds the list from the book (the other editor may have changed it); the row of the
    // task that records says "启动" and is selected, every other "正常".
    void Refresh();
    // What the user is told while the book may not write its file; empty for kNone.
    static QString TroubleText(ScheduleBook::Trouble trouble);

    // True when the event was the editor's.
    bool Notify(ui::TNotifyUI& msg);
    // True when the timer was the editor's.
    bool OnTimer(unsigned id);
    bool IsInitialised() const { return initialised_; }
    // The region selection was opened from this editor (its frame is the editor's to hide).
    bool RegionAsked() const { return regionAsked_; }

  private:
    void Create();
    // The file may not be written (the user has been told why).
    bool FileRefuses();
    void RemoveRow(int row);
    void ShowTask(int row);
    void ToggleRepeat();
    std::uint64_t IdOfRow(int row) const;
    void Message(const QString& text, const QString& title = QString());

    ui::WindowImplBase& window_;
    ScheduleBook& book_;
    ScheduleHost& host_;
    bool initialised_ = false;
    bool regionAsked_ = false;
};
