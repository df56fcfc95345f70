#include "schedule/SchedulePlan.h"

namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

std::vector<Occurrence> OccurrencesAround(const ScheduleBook::Entry& entry, bool daily,
                                          std::int64_t nowMs) {
    std::vector<Occurrence> out;
    const auto start = entry.task.Start(), end = entry.task.End();
    if (!start || !end) return out;
    if (!daily) {
        const std::int64_t s = start->ToEpoch(), e = end->ToEpoch();
        if (e > s) out.push_back({entry.id, s, e});
        return out;
    }
    // The length comes from the times of day alone (the dates of a daily task mean nothing);
    // an end earlier in the day than the start is on the next day.
    std::int64_t length = end->SecondOfDay() - start->SecondOfDay();
    if (length < 0) length += 86400;
    if (length == 0) return out;
    const CalendarTime today = CalendarTime::FromEpoch(FloorDiv(nowMs, 1000));
    for (int offset : {-1, 0, 1}) {
        // The C library normalises day 0 and day 32 to the neighbouring month.
        CalendarTime at{today.year,  today.month,   today.day + offset,
                        start->hour, start->minute, start->second};
        const std::int64_t s = at.ToEpoch();
        out.push_back({entry.id, s, s + length});
    }
    return out;
}

SchedulePlan PlanSchedule(const std::vector<ScheduleBook::Entry>& tasks, bool daily,
                          std::int64_t nowMs,
                          const std::map<std::uint64_t, std::int64_t>& knownSinceMs,
                          const DoneSet& done) {
    SchedulePlan plan;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const auto known = knownSinceMs.find(tasks[i].id);
        // Known from the start of the second it was seen in: a task due in that very second
        // still records.
        const std::int64_t knownSince =
            FloorDiv(known == knownSinceMs.end() ? nowMs : known->second, 1000) * 1000;
        for (const Occurrence& o : OccurrencesAround(tasks[i], daily, nowMs)) {
            if (done.count({o.taskId, o.start}) || o.start * 1000 < knownSince) continue;
            if (o.start * 1000 > nowMs) {
                if (!plan.wakeAtMs || o.start * 1000 < *plan.wakeAtMs)
                    plan.wakeAtMs = o.start * 1000;
            } else if (nowMs >= o.end * 1000) {
                plan.skipped.push_back(o);
            } else if (!plan.due || o.start < plan.due->start) {
                plan.due = o;
                plan.dueIndex = i;
            }
        }
    }
    if (plan.due) {
        const std::int64_t leftMs = plan.due->end * 1000 - nowMs;
        plan.limitSeconds = static_cast<int>((leftMs + 999) / 1000);
    }
    return plan;
}
