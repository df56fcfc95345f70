#include "schedule/ScheduleBook.h"

#include <algorithm>

ScheduleBook::ScheduleBook(OptionScheduleHelper file, bool daily)
    : file_(std::move(file)), daily_(daily) {}

OptionScheduleHelper::LoadResult ScheduleBook::Load() {
    OptionScheduleHelper::LoadResult result = file_.Load();
    {
        std::lock_guard lock(mutex_);
        entries_.clear();
        std::vector<ScheduleTask> ordered;
        for (const ScheduleTask& task : result.tasks) {
            const auto at = OptionScheduleHelper::InsertIndex(ordered, task, daily_);
            ordered.insert(ordered.begin() + at, task);
            entries_.insert(entries_.begin() + at, Entry{nextId_++, task});
        }
    }
    Changed();
    return result;
}

std::vector<ScheduleBook::Entry> ScheduleBook::Snapshot() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

bool ScheduleBook::Daily() const {
    std::lock_guard lock(mutex_);
    return daily_;
}

void ScheduleBook::SetDaily(bool daily) {
    {
        std::lock_guard lock(mutex_);
        daily_ = daily;
        std::stable_sort(entries_.begin(), entries_.end(), [daily](const Entry& a, const Entry& b) {
            return OptionScheduleHelper::StartKey(a.task, daily) <
                   OptionScheduleHelper::StartKey(b.task, daily);
        });
    }
    Changed();
}

std::vector<ScheduleTask> ScheduleBook::TasksLocked() const {
    std::vector<ScheduleTask> tasks;
    tasks.reserve(entries_.size());
    for (const Entry& e : entries_) tasks.push_back(e.task);
    return tasks;
}

OptionScheduleHelper::Verdict ScheduleBook::Add(const ScheduleTask& task, std::int64_t now,
                                                std::uint64_t& id, std::string& saveError) {
    {
        std::lock_guard lock(mutex_);
        std::vector<ScheduleTask> tasks = TasksLocked();
        const auto verdict = OptionScheduleHelper::Check(tasks, task, daily_, now);
        if (verdict != OptionScheduleHelper::Verdict::kOk) return verdict;
        const auto at = OptionScheduleHelper::InsertIndex(tasks, task, daily_);
        tasks.insert(tasks.begin() + at, task);
        // Saved first: a task the file does not hold would vanish at the next start.
        if (!file_.Save(tasks, saveError)) return OptionScheduleHelper::Verdict::kOk;
        saveError.clear();
        id = nextId_++;
        entries_.insert(entries_.begin() + at, Entry{id, task});
    }
    Changed();
    return OptionScheduleHelper::Verdict::kOk;
}

bool ScheduleBook::Remove(std::uint64_t id, std::string& saveError) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [id](const Entry& e) { return e.id == id; });
        if (it == entries_.end()) return true;
        std::vector<ScheduleTask> tasks;
        for (const Entry& e : entries_)
            if (e.id != id) tasks.push_back(e.task);
        if (!file_.Save(tasks, saveError)) return false;
        entries_.erase(it);
    }
    Changed();
    return true;
}

bool ScheduleBook::Save(std::string& saveError) const {
    std::lock_guard lock(mutex_);
    return file_.Save(TasksLocked(), saveError);
}

void ScheduleBook::SetChangeListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void ScheduleBook::Changed() {
    std::function<void()> listener;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
    }
    if (listener) listener();
}
