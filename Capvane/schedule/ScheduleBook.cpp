/*
 * Holds the task list in entries_ under mutex_, with trouble_ deciding whether the file may be
 * written. Load and Writable read the file outside the lock, then under it set trouble_ and take
 * the list through TakeLocked. Add and Remove build the new list and save it while still holding
 * the lock, changing entries_ only after the save succeeds. Changes call Changed after the lock is
 * released.
 */
#include "schedule/ScheduleBook.h"

#include <algorithm>

ScheduleBook::ScheduleBook(OptionScheduleHelper file, bool daily)
    : file_(std::move(file)), daily_(daily) {}

ScheduleBook::Trouble ScheduleBook::TroubleOf(const OptionScheduleHelper::LoadResult& loaded) {
    if (loaded.readFailed) return Trouble::kUnreadable;
    // Writing now would drop the damaged records with no copy of them left anywhere.
    if (loaded.Damaged() && loaded.keptAs.empty()) return Trouble::kNotCopied;
    return Trouble::kNone;
}

OptionScheduleHelper::LoadResult ScheduleBook::Load() {
    // The file is read before taking the lock, so readers are not held up by disk access.
    OptionScheduleHelper::LoadResult result = file_.Load();
    {
        std::lock_guard lock(mutex_);
        trouble_ = TroubleOf(result);
        TakeLocked(result.tasks);
    }
    Changed();
    return result;
}

ScheduleBook::Trouble ScheduleBook::Writable() {
    {
        std::lock_guard lock(mutex_);
        // The common case returns without touching the file.
        if (trouble_ == Trouble::kNone) return trouble_;
    }
    const OptionScheduleHelper::LoadResult result = file_.Load();
    {
        std::lock_guard lock(mutex_);
        trouble_ = TroubleOf(result);
        if (trouble_ != Trouble::kNone) return trouble_;
        TakeLocked(result.tasks);
    }
    Changed();
    return Trouble::kNone;
}

void ScheduleBook::TakeLocked(const std::vector<ScheduleTask>& tasks) {
    std::vector<ScheduleTask> ordered;
    std::vector<Entry> entries;
    // Ids are handed out from nextId_, but committed only when the list turns out to differ.
    std::uint64_t id = nextId_;
    for (const ScheduleTask& task : tasks) {
        // An insertion sort: tasks with equal keys keep their file order.
        const auto at = OptionScheduleHelper::InsertIndex(ordered, task, daily_);
        ordered.insert(ordered.begin() + at, task);
        entries.insert(entries.begin() + at, Entry{id++, task});
    }
    // Compared record by record and by length. When the file holds the same list, entries_ and its
    // ids are kept as they are.
    const bool same =
        std::equal(entries.begin(), entries.end(), entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.task.Bytes() == b.task.Bytes(); });
    if (same) return;
    entries_ = std::move(entries);
    nextId_ = id;
}

bool ScheduleBook::MayWriteLocked(std::string& saveError) const {
    if (trouble_ == Trouble::kNone) return true;
    saveError = trouble_ == Trouble::kUnreadable ? "the file could not be read"
                                                 : "the damaged file could not be copied aside";
    return false;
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
        // stable_sort keeps tasks with equal keys in their current order. Ids move with their
        // tasks.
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
        // A refused write comes back as kOk with saveError set, the same as a failed save, and id
        // is not assigned.
        if (!MayWriteLocked(saveError)) return OptionScheduleHelper::Verdict::kOk;
        std::vector<ScheduleTask> tasks = TasksLocked();
        const auto verdict = OptionScheduleHelper::Check(tasks, task, daily_, now);
        if (verdict != OptionScheduleHelper::Verdict::kOk) return verdict;
        // tasks mirrors entries_ one for one, so `at` is also the place in entries_.
        const auto at = OptionScheduleHelper::InsertIndex(tasks, task, daily_);
        tasks.insert(tasks.begin() + at, task);
        // Saved first: a task the file does not hold would vanish at the next start.
        if (!file_.Save(tasks, saveError)) return OptionScheduleHelper::Verdict::kOk;
        // Cleared so a successful add carries no error text.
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
        // An unknown id succeeds without touching the file, even when writing is refused.
        if (it == entries_.end()) return true;
        if (!MayWriteLocked(saveError)) return false;
        std::vector<ScheduleTask> tasks;
        for (const Entry& e : entries_)
            if (e.id != id) tasks.push_back(e.task);
        if (!file_.Save(tasks, saveError)) return false;
        // Erased only after the file holds the list without it.
        entries_.erase(it);
    }
    Changed();
    return true;
}

bool ScheduleBook::Save(std::string& saveError) const {
    std::lock_guard lock(mutex_);
    // The close-time write obeys the same refusal as Add and Remove.
    return MayWriteLocked(saveError) && file_.Save(TasksLocked(), saveError);
}

void ScheduleBook::SetChangeListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void ScheduleBook::Changed() {
    std::function<void()> listener;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and called outside it, so the listener can call back into the book
        // without locking mutex_ twice.
        listener = listener_;
    }
    if (listener) listener();
}
