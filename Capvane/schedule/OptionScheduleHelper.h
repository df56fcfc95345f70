#pragma once
// "schedule.data" in the program home and the rules of the task list: the file is the task
// records one after another (577 bytes each, no header), written only as a whole.
//
// Reading keeps every good record. A damaged file (a record without the signature or with
// date-times that do not read, a short piece at the end) is copied whole to
// "schedule.data.bad-<local time>" before anything can rewrite it, and the count of what was
// lost is reported, so the user can still recover it. Writing replaces the file atomically: a
// kill at any moment leaves either the old list or the new one. Any thread; the file is only
// touched through ScheduleBook, which serialises its calls.

#include <optional>
#include <string>
#include <vector>

#include "schedule/ScheduleTask.h"

class OptionScheduleHelper {
  public:
    struct LoadResult {
        std::vector<ScheduleTask> tasks;  // the good records, in file order
        int damaged = 0;                  // whole records left out
        bool tornTail = false;            // a piece shorter than a record at the end
        std::string keptAs;               // the copy of a damaged file, else empty
        bool Damaged() const { return damaged > 0 || tornTail; }
        bool readFailed = false;          // the file exists but could not be read
    };

    // The program home's "schedule.data" unless a path is given.
    explicit OptionScheduleHelper(std::string path = std::string());
    const std::string& Path() const { return path_; }

    // A missing file is an empty list.
    LoadResult Load() const;
    // Replaces the file with `tasks` (an empty list gives an empty file). False with the reason
    // in `error`; the old file is then unchanged.
    bool Save(const std::vector<ScheduleTask>& tasks, std::string& error) const;

    // The key a task is ordered and compared by: full date-time, or its time of day when daily.
    static std::string StartKey(const ScheduleTask& task, bool daily);
    static std::string EndKey(const ScheduleTask& task, bool daily);
    // Where `task` goes in a list ordered by StartKey: before the first one that starts later,
    // so tasks starting together keep the order they came in.
    static std::size_t InsertIndex(const std::vector<ScheduleTask>& tasks, const ScheduleTask& task,
                                   bool daily);
    // [start, end) of `task` meets [start, end) of another task of `tasks`; tasks that only
    // touch do not. Daily compares times of day, so two daily tasks collide whatever their dates.
    static bool Overlaps(const std::vector<ScheduleTask>& tasks, const ScheduleTask& task,
                         bool daily);

    // What the editor checks before storing a new task, in this order.
    enum class Verdict { kOk, kEndNotAfterStart, kStartInPast, kOverlap };
    // `now` is the present local time in seconds since the epoch.
    static Verdict Check(const std::vector<ScheduleTask>& tasks, const ScheduleTask& task,
                         bool daily, std::int64_t now);

  private:
    std::string path_;
};
