#pragma once
// Schedule task records as the schedule page makes them, for fixtures of the recorder's tests
// and benchmarks (programs linking the recorder's code).

#include <cstdint>
#include <string>

#include "schedule/ScheduleTask.h"

namespace testsupport {

// `name`, from `start` (seconds since the epoch) for `seconds`, in `mode` with `audio` (the
// texts of the page's combos).
inline ScheduleTask MakeScheduleTask(const std::string& name, std::int64_t start, int seconds,
                                     const char* mode, const char* audio) {
    ScheduleTask task;
    task.Set(ScheduleTask::Field::kTaskName, name);
    task.SetStart(CalendarTime::FromEpoch(start));
    task.SetEnd(CalendarTime::FromEpoch(start + seconds));
    task.Set(ScheduleTask::Field::kPeriod, PeriodText(seconds));
    task.Set(ScheduleTask::Field::kMode, mode);
    task.Set(ScheduleTask::Field::kAudioSource, audio);
    return task;
}

}  // namespace testsupport
