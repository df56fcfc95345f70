// The scheduler thread on a clock the test sets and a stand-in for the main window. Nothing
// here sleeps: every wait is for an event the test causes, with a hang limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>

#include "TempHome.h"
#include "schedule/ScheduleThread.h"

namespace {

using namespace std::chrono_literals;
using Field = ScheduleTask::Field;
constexpr auto kHang = 20s;  // a limit for hangs, not a timing

class FakeClock : public ScheduleClock {
  public:
    explicit FakeClock(std::int64_t nowMs) : now_(nowMs) {}
    std::int64_t NowMs() const override { return read_ = now_.load(); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   std::int64_t deadlineMs) override {
        {
            std::lock_guard g(mutex_);
            waiter_ = {lock.mutex(), &cv};
            ++waits_;
        }
        changed_.notify_all();
        // A move the scheduler has not read yet ends the wait at once, as a real clock would.
        if (now_ < deadlineMs && now_ == read_) cv.wait(lock);
    }
    // Moves the clock and wakes the waiting scheduler.
    void Set(std::int64_t nowMs) {
        now_ = nowMs;
        std::pair<std::mutex*, std::condition_variable*> waiter;
        {
            std::lock_guard g(mutex_);
            waiter = waiter_;
        }
        if (!waiter.first) return;
        std::lock_guard g(*waiter.first);
        waiter.second->notify_all();
    }
    // Waits until the scheduler has gone to sleep more than `count` times.
    bool WaitForWaits(int count) {
        std::unique_lock g(mutex_);
        return changed_.wait_for(g, kHang, [&] { return waits_ > count; });
    }
    int Waits() {
        std::lock_guard g(mutex_);
        return waits_;
    }

  private:
    std::atomic<std::int64_t> now_;
    mutable std::atomic<std::int64_t> read_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::pair<std::mutex*, std::condition_variable*> waiter_{};
    int waits_ = 0;
};

// What the main window would get: every firing, in order.
class StandIn {
  public:
    ScheduleThread::FireFn Fn() {
        return [this](std::unique_ptr<ScheduledRecord> r) {
            std::lock_guard g(mutex_);
            fired_.push_back(*r);
            changed_.notify_all();
            return true;
        };
    }
    std::optional<ScheduledRecord> Next() {
        std::unique_lock g(mutex_);
        if (!changed_.wait_for(g, kHang, [&] { return !fired_.empty(); })) return std::nullopt;
        ScheduledRecord r = fired_.front();
        fired_.pop_front();
        return r;
    }
    std::size_t Pending() {
        std::lock_guard g(mutex_);
        return fired_.size();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ScheduledRecord> fired_;
};

std::int64_t Ms(int dayOffset, int h, int m, int s) {
    return CalendarTime{2030, 3, 10 + dayOffset, h, m, s}.ToEpoch() * 1000;
}

ScheduleTask Task(const char* name, std::int64_t startMs, std::int64_t endMs) {
    ScheduleTask t;
    t.Set(Field::kTaskName, name);
    t.SetStart(CalendarTime::FromEpoch(startMs / 1000));
    t.SetEnd(CalendarTime::FromEpoch(endMs / 1000));
    t.Set(Field::kMode, "声音模式");
    t.Set(Field::kAudioSource, "全部");
    return t;
}

class ScheduleThreadTest : public ::testing::Test {
  protected:
    ScheduleThreadTest()
        : clock_(Ms(0, 12, 0, 0)),
          book_(OptionScheduleHelper(home_.Home() + "/schedule.data"), false),
          thread_(book_, clock_, standIn_.Fn(), [this](const std::string& line) {
              std::lock_guard g(logMutex_);
              log_.push_back(line);
          }) {
        book_.SetChangeListener([this] { thread_.Wake(); });
    }

    std::uint64_t Add(const char* name, std::int64_t startMs, std::int64_t endMs) {
        std::uint64_t id = 0;
        std::string error;
        EXPECT_EQ(book_.Add(Task(name, startMs, endMs), clock_.NowMs() / 1000, id, error),
                  OptionScheduleHelper::Verdict::kOk);
        EXPECT_TRUE(error.empty()) << error;
        return id;
    }
    // The scheduler went to sleep again after `mark` (a count taken before the change).
    int Mark() { return clock_.Waits(); }
    void Settle(int mark) { ASSERT_TRUE(clock_.WaitForWaits(mark)); }
    void SetAndSettle(std::int64_t ms) {
        const int mark = Mark();
        clock_.Set(ms);
        Settle(mark);
    }
    std::string Name(const std::optional<ScheduledRecord>& r) {
        return r ? r->task.Get(Field::kTaskName) : std::string("(none)");
    }
    // Stop returns within the hang limit.
    bool StopsInTime() {
        auto done = std::async(std::launch::async, [this] { thread_.Stop(); });
        return done.wait_for(kHang) == std::future_status::ready;
    }

    testsupport::TempHome home_;
    FakeClock clock_;
    StandIn standIn_;
    ScheduleBook book_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
    ScheduleThread thread_;
};

TEST_F(ScheduleThreadTest, AddedTasksFireAndRemovedOnesNever) {
    thread_.Start();
    Settle(0);
    Add("far", Ms(40, 12, 0, 0), Ms(40, 13, 0, 0));  // awaited first
    Add("soon", Ms(0, 12, 1, 0), Ms(0, 12, 1, 30));
    const std::uint64_t removed = Add("removed", Ms(0, 12, 2, 0), Ms(0, 12, 2, 30));
    std::string error;
    const int mark = Mark();
    ASSERT_TRUE(book_.Remove(removed, error));
    Add("last", Ms(0, 12, 3, 0), Ms(0, 12, 3, 30));
    Settle(mark);
    EXPECT_EQ(standIn_.Pending(), 0u);

    clock_.Set(Ms(0, 12, 1, 0));
    auto fired = standIn_.Next();
    EXPECT_EQ(Name(fired), "soon");
    EXPECT_EQ(fired->seconds, 30);
    EXPECT_EQ(fired->mode, 5);
    thread_.Reply(ScheduleThread::Answer::kStarted);
    clock_.Set(Ms(0, 12, 1, 30));
    thread_.RecordingEnded();
    // Through the removed task's time to the last one: the first firing is the last task.
    SetAndSettle(Ms(0, 12, 2, 10));
    clock_.Set(Ms(0, 12, 3, 0));
    EXPECT_EQ(Name(standIn_.Next()), "last");
    EXPECT_TRUE(StopsInTime());
}

TEST_F(ScheduleThreadTest, TheNextTaskFiresAfterAFailedOrDroppedStart) {
    Add("a", Ms(0, 12, 1, 0), Ms(0, 12, 2, 0));
    Add("b", Ms(0, 12, 3, 0), Ms(0, 12, 4, 0));
    Add("c", Ms(0, 12, 5, 0), Ms(0, 12, 6, 0));
    thread_.Start();
    clock_.Set(Ms(0, 12, 1, 0));
    EXPECT_EQ(Name(standIn_.Next()), "a");
    // Failed at once: the same occurrence does not come again within its time.
    const int mark = Mark();
    thread_.Reply(ScheduleThread::Answer::kFailed);
    Settle(mark);
    SetAndSettle(Ms(0, 12, 1, 1));
    EXPECT_EQ(standIn_.Pending(), 0u);
    clock_.Set(Ms(0, 12, 3, 0));
    EXPECT_EQ(Name(standIn_.Next()), "b");
    // Dropped while the user's recording runs; it ends after c's start: c records for what is
    // left of it.
    thread_.Reply(ScheduleThread::Answer::kDropped);
    clock_.Set(Ms(0, 12, 5, 20));
    thread_.RecordingEnded();
    auto c = standIn_.Next();
    EXPECT_EQ(Name(c), "c");
    EXPECT_EQ(c->seconds, 40);
    EXPECT_TRUE(StopsInTime());
}

TEST_F(ScheduleThreadTest, ClockMovedForwardPastAnEndAndBack) {
    Add("a", Ms(0, 12, 10, 0), Ms(0, 12, 20, 0));
    Add("b", Ms(0, 13, 0, 0), Ms(0, 13, 10, 0));
    Add("c", Ms(0, 14, 0, 0), Ms(0, 14, 10, 0));
    thread_.Start();
    Settle(0);
    // Forward past a's start (a suspend): it records for the time left.
    clock_.Set(Ms(0, 12, 15, 0) + 400);
    auto a = standIn_.Next();
    EXPECT_EQ(Name(a), "a");
    EXPECT_EQ(a->seconds, 300);
    thread_.Reply(ScheduleThread::Answer::kStarted);
    thread_.RecordingEnded();
    // Past b's end: skipped and logged, never fired.
    SetAndSettle(Ms(0, 13, 30, 0));
    {
        std::lock_guard g(logMutex_);
        ASSERT_FALSE(log_.empty());
        EXPECT_NE(log_.back().find("skipped"), std::string::npos) << log_.back();
    }
    // Back before a: a and b do not fire again; c does.
    SetAndSettle(Ms(0, 12, 0, 0));
    SetAndSettle(Ms(0, 12, 10, 0));
    SetAndSettle(Ms(0, 13, 0, 0));
    EXPECT_EQ(standIn_.Pending(), 0u);
    clock_.Set(Ms(0, 14, 0, 0));
    EXPECT_EQ(Name(standIn_.Next()), "c");
    EXPECT_TRUE(StopsInTime());
}

TEST_F(ScheduleThreadTest, DailyTasksFireOnTwoMidnights) {
    book_.SetDaily(true);
    clock_.Set(Ms(0, 23, 0, 0));
    // Dated long ago: only the time of day counts.
    Add("midnight", Ms(-20, 0, 0, 0), Ms(-20, 0, 0, 10));
    int mark = Mark();
    thread_.Start();
    for (int day = 1; day <= 2; ++day) {
        Settle(mark);
        EXPECT_EQ(standIn_.Pending(), 0u);
        clock_.Set(Ms(day, 0, 0, 0));
        auto fired = standIn_.Next();
        EXPECT_EQ(Name(fired), "midnight") << day;
        EXPECT_EQ(fired->seconds, 10);
        thread_.Reply(ScheduleThread::Answer::kStarted);
        clock_.Set(Ms(day, 0, 0, 10));
        thread_.RecordingEnded();
        mark = Mark();
        clock_.Set(Ms(day, 23, 0, 0));
    }
    EXPECT_TRUE(StopsInTime());
}

TEST_F(ScheduleThreadTest, AStartMissedBeforeTheProgramRanNeverFires) {
    Add("past", Ms(0, 12, 0, 30), Ms(0, 12, 10, 0));
    clock_.Set(Ms(0, 12, 1, 0));  // the program starts after the task's start
    Add("next", Ms(0, 12, 20, 0), Ms(0, 12, 30, 0));
    thread_.Start();
    Settle(0);
    EXPECT_EQ(standIn_.Pending(), 0u);
    clock_.Set(Ms(0, 12, 20, 0));
    EXPECT_EQ(Name(standIn_.Next()), "next");
    EXPECT_TRUE(StopsInTime());
}

// Stop ends every wait: for the next start, for the window's answer, for the recording's end.
TEST_F(ScheduleThreadTest, StopReturnsFromEveryWait) {
    thread_.Start();
    Settle(0);
    EXPECT_TRUE(StopsInTime());

    Add("a", Ms(0, 12, 1, 0), Ms(0, 12, 2, 0));
    thread_.Start();
    clock_.Set(Ms(0, 12, 1, 0));
    ASSERT_TRUE(standIn_.Next());
    EXPECT_TRUE(StopsInTime());  // no answer yet

    Add("b", Ms(0, 12, 3, 0), Ms(0, 12, 4, 0));
    thread_.Start();
    clock_.Set(Ms(0, 12, 3, 0));
    ASSERT_TRUE(standIn_.Next());
    thread_.Reply(ScheduleThread::Answer::kStarted);
    EXPECT_TRUE(StopsInTime());  // the recording has not ended
    EXPECT_FALSE(thread_.Running());
}

}  // namespace
