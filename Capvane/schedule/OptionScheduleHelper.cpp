/*
 * Reads and writes the schedule file as fixed-size records, and holds the ordering and validity
 * rules, which compare StartKey and EndKey strings. Load cuts the file into kSize pieces and keeps
 * those that parse and pass IsValid. When anything is lost, it copies the whole file aside under a
 * name not yet taken. Save joins every task's bytes and writes them atomically. In daily mode
 * InsertIndex, Overlaps and Check use only the time of day.
 */
#include "schedule/OptionScheduleHelper.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace {

// "schedule.data.bad-20240501103000", with "-2", "-3"... when that name is taken.
std::string FreeCopyName(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's tm, so no shared static buffer is used.
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
    const std::string base = path + ".bad-" + stamp;
    std::string name = base;
    struct stat st;
    // lstat counts any existing entry as taken, a dangling link too, and tries -2, -3… until a
    // name is free.
    for (int n = 2; ::lstat(name.c_str(), &st) == 0; ++n) name = base + "-" + std::to_string(n);
    return name;
}

}  // namespace

OptionScheduleHelper::OptionScheduleHelper(std::string path)
    : path_(path.empty() ? platform::ProgramHomeFile("schedule.data") : std::move(path)) {}

OptionScheduleHelper::LoadResult OptionScheduleHelper::Load() const {
    LoadResult result;
    std::string contents;
    if (!platform::ReadWholeFile(path_, contents)) {
        // A missing file (ENOENT) is an empty list. Any other failure sets readFailed, which keeps
        // the book from writing.
        result.readFailed = errno != ENOENT;
        return result;
    }
    // A 1200-byte file holds 1200 / 577 = 2 whole records, and its 46 leftover bytes set tornTail.
    const std::size_t whole = contents.size() / ScheduleTask::kSize;
    for (std::size_t i = 0; i < whole; ++i) {
        auto task = ScheduleTask::FromBytes(
            std::string_view(contents).substr(i * ScheduleTask::kSize, ScheduleTask::kSize));
        // A piece that does not parse, or parses but is not valid, is counted, not kept.
        if (task && task->IsValid())
            result.tasks.push_back(*task);
        else
            ++result.damaged;
    }
    // A piece at the end is no task of its own (a write cut short, stray bytes): told apart.
    result.tornTail = contents.size() % ScheduleTask::kSize != 0;
    if (result.Damaged()) {
        // Kept before the list is ever written back without the damaged records.
        const std::string copy = FreeCopyName(path_);
        // keptAs stays empty when the copy fails, and ScheduleBook then refuses to write.
        if (platform::WriteFileAtomically(copy, contents)) result.keptAs = copy;
    }
    return result;
}

bool OptionScheduleHelper::Save(const std::vector<ScheduleTask>& tasks, std::string& error) const {
    std::string contents;
    contents.reserve(tasks.size() * ScheduleTask::kSize);
    // Records go one after another with no header, so an empty list writes an empty file.
    for (const ScheduleTask& task : tasks) contents.append(task.Bytes());
    if (platform::WriteFileAtomically(path_, contents)) return true;
    error = std::strerror(errno);
    return false;
}

std::string OptionScheduleHelper::StartKey(const ScheduleTask& task, bool daily) {
    const auto t = task.Start();
    // A task without a readable start gets the empty key, which sorts before every other key.
    if (!t) return std::string();
    return daily ? t->DayKey() : t->FullKey();
}

std::string OptionScheduleHelper::EndKey(const ScheduleTask& task, bool daily) {
    const auto t = task.End();
    if (!t) return std::string();
    return daily ? t->DayKey() : t->FullKey();
}

std::size_t OptionScheduleHelper::InsertIndex(const std::vector<ScheduleTask>& tasks,
                                              const ScheduleTask& task, bool daily) {
    const std::string key = StartKey(task, daily);
    for (std::size_t i = 0; i < tasks.size(); ++i)
        if (StartKey(tasks[i], daily) > key) return i;
    return tasks.size();
}

bool OptionScheduleHelper::Overlaps(const std::vector<ScheduleTask>& tasks,
                                    const ScheduleTask& task, bool daily) {
    const std::string start = StartKey(task, daily), end = EndKey(task, daily);
    for (const ScheduleTask& other : tasks)
        if (start < EndKey(other, daily) && end > StartKey(other, daily)) return true;
    return false;
}

OptionScheduleHelper::Verdict OptionScheduleHelper::Check(const std::vector<ScheduleTask>& tasks,
                                                          const ScheduleTask& task, bool daily,
                                                          std::int64_t now) {
    const auto start = task.Start(), end = task.End();
    // A missing start or end is reported as the end not after the start.
    if (!start || !end) return Verdict::kEndNotAfterStart;
    if (daily) {
        // Only seconds of the day are compared, so a daily task from 23:00 to 01:00 gives 3600 −
        // 82800 < 0 and is refused.
        if (end->SecondOfDay() - start->SecondOfDay() <= 0) return Verdict::kEndNotAfterStart;
    } else {
        if (end->ToEpoch() - start->ToEpoch() <= 0) return Verdict::kEndNotAfterStart;
        // Only a one-off task must start strictly after now; daily tasks have no past check.
        if (start->ToEpoch() - now <= 0) return Verdict::kStartInPast;
    }
    return Overlaps(tasks, task, daily) ? Verdict::kOverlap : Verdict::kOk;
}
