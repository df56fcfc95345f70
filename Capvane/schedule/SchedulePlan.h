#pragma once
// When the next task records, as a pure function of the task list and the time: the scheduler
// thread's decision, apart from its waiting. A task recurs daily in repeat mode (its time of
// day, for the length between its start and end times of day) and happens once otherwise (its
// full dates).
//
// An occurrence records at most once (`done`), however the clock moves. One whose start has
// passed records at once for the time left while it lasts, provided the scheduler knew the task
// by its start (`knownSinceMs`: a start missed while the program was not running, or before the
// task was created, never records); one that has ended before it could record is reported as
// skipped, once.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "schedule/ScheduleBook.h"

struct Occurrence {
    std::uint64_t taskId = 0;
    std::int64_t start = 0;  // seconds since the epoch
    std::int64_t end = 0;
    bool operator<(const Occurrence& o) const {
        return std::pair(taskId, start) < std::pair(o.taskId, o.start);
    }
};

struct SchedulePlan {
    // An occurrence to record now, the entry it belongs to and its length in whole seconds
    // (the time left, rounded up).
    std::optional<Occurrence> due;
    std::size_t dueIndex = 0;
    int limitSeconds = 0;
    // The next start to wake for (milliseconds since the epoch); nothing: no start ahead.
    std::optional<std::int64_t> wakeAtMs;
    // Occurrences that ended before they could record.
    std::vector<Occurrence> skipped;
};

using DoneSet = std::set<std::pair<std::uint64_t, std::int64_t>>;

// `knownSinceMs` maps a task id to when the scheduler first saw it (a task missing there is
// known from `nowMs`).
SchedulePlan PlanSchedule(const std::vector<ScheduleBook::Entry>& tasks, bool daily,
                          std::int64_t nowMs,
                          const std::map<std::uint64_t, std::int64_t>& knownSinceMs,
                          const DoneSet& done);

// The occurrences of `task` that may matter at `nowMs`: the one of its dates, or in daily mode
// those of yesterday, today and tomorrow.
std::vector<Occurrence> OccurrencesAround(const ScheduleBook::Entry& task, bool daily,
                                          std::int64_t nowMs);
