#pragma once
// The one task list of the program: the schedule page, the options window's schedule tab and
// the scheduler all read and change this book, never the file. Loaded once; every create and
// remove writes the whole list (OptionScheduleHelper::Save) before it counts, so a failed save
// leaves both the list and the file as they were. The list is kept in start order (of the
// repeat mode in force) and each task has an id that stays with it for the program's life.
//
// A file that exists but could not be read, or a damaged one whose copy could not be made, is
// never written: it would lose the tasks the book could not take in. Add, Remove and Save then
// fail until a new read of the file succeeds (Writable).
//
// Any thread: the list is reachable only under the book's lock; readers get a copy. After every
// change that the scheduler must see (a task created or removed, the repeat switch) the book
// calls its change listener, outside the lock.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "schedule/OptionScheduleHelper.h"

class ScheduleBook {
  public:
    struct Entry {
        std::uint64_t id = 0;
        ScheduleTask task;
    };

    // The repeat switch from SCHEDULE/ISREPEAT: only 1 is daily (any other value is not, so a
    // stray value never hides every task).
    static bool DailyFrom(int isRepeat) { return isRepeat == 1; }

    // Why the file must not be written now.
    enum class Trouble { kNone, kUnreadable, kNotCopied };
    static Trouble TroubleOf(const OptionScheduleHelper::LoadResult& loaded);

    // `daily` is the repeat switch's state.
    ScheduleBook(OptionScheduleHelper file, bool daily);

    // Reads the file into the book (once, at start-up); what the file held that could not be
    // read is in the result.
    OptionScheduleHelper::LoadResult Load();

    // kNone when the file may be written. Otherwise the file is read again first; when it now
    // reads (and a damaged one has been copied aside) the book takes its list and is writable.
    Trouble Writable();

    std::vector<Entry> Snapshot() const;
    bool Daily() const;
    // Switches daily mode and re-orders the list by the new keys.
    void SetDaily(bool daily);

    // Validates `task` against the book (OptionScheduleHelper::Check at `now`), stores and
    // saves it. kOk with its id when saved; a verdict, or kOk with `saveError` set when the file
    // could not be written (the book then is unchanged).
    OptionScheduleHelper::Verdict Add(const ScheduleTask& task, std::int64_t now, std::uint64_t& id,
                                      std::string& saveError);
    // Removes the task and saves. False with `saveError` when the file could not be written
    // (the task stays); true when the id is unknown.
    bool Remove(std::uint64_t id, std::string& saveError);
    // Writes the list as it is (program close).
    bool Save(std::string& saveError) const;

    void SetChangeListener(std::function<void()> listener);

  private:
    std::vector<ScheduleTask> TasksLocked() const;
    // The list becomes `tasks` in start order; when it holds them already, ids stay.
    void TakeLocked(const std::vector<ScheduleTask>& tasks);
    // False with the reason in `saveError` when the file must not be written.
    bool MayWriteLocked(std::string& saveError) const;
    void Changed();

    OptionScheduleHelper file_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;        // guarded by mutex_
    bool daily_;                        // guarded by mutex_
    Trouble trouble_ = Trouble::kNone;  // guarded by mutex_
    std::uint64_t nextId_ = 1;          // guarded by mutex_
    std::function<void()> listener_;    // guarded by mutex_ (called outside it)
};
