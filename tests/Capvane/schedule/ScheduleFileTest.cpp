// The task record, "schedule.data" and the rules of the task list, on files in a temporary
// program home.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "TempHome.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"
#include "schedule/OptionScheduleHelper.h"
#include "schedule/ScheduleBook.h"
#include "schedule/SchedulePlan.h"
#include "schedule/ScheduleTask.h"

namespace {

using Field = ScheduleTask::Field;
using Verdict = OptionScheduleHelper::Verdict;

// A record made byte by byte as a GBK system wrote it: 测试 from 2019-05-01 10:00:00 to
// 10:30:00, 全屏模式, 全部.
std::string GbkRecord() {
    // Starts from kSize zero bytes, so every field the puts below leave alone reads as empty, and
    // a field keeps a NUL at its end unless a put fills it to the last byte.
    std::string r(ScheduleTask::kSize, '\0');
    // put overwrites in place at a fixed offset and never changes the record's length, provided
    // offset plus length stays within kSize.
    auto put = [&r](std::size_t offset, std::string_view bytes) {
        r.replace(offset, bytes.size(), bytes);
    };
    // The signature at offset 0; the tests below make a record count as damaged by changing its
    // byte 3.
    put(0, "x2098ole.dllsyswow64");
    // The name field starts at offset 21; FieldsStayInsideTheirBytes shows it runs for 201 bytes,
    // up to the start date at 222.
    put(21, "\xB2\xE2\xCA\xD4");
    // Start date at 222, then hour, minute and second at three-byte steps (233, 236, 239); the end
    // time repeats that layout from 242.
    put(222, "2019-05-01");
    put(233, "10");
    put(236, "00");
    put(239, "00");
    put(242, "2019-05-01");
    put(253, "10");
    put(256, "30");
    put(259, "00");
    // The period text sits at 262, between the end's second field and the mode field at 274.
    put(262, "0:30:00");
    put(274, "\xC8\xAB\xC6\xC1\xC4\xA3\xCA\xBD");
    put(475, "\xC8\xAB\xB2\xBF");
    return r;
}

// Builds a complete task whose period text is derived from the two times; for example, 10:00 to
// 10:30 gives 1800 seconds for PeriodText.
ScheduleTask Task(CalendarTime start, CalendarTime end, const char* mode = "全屏模式") {
    ScheduleTask t;
    t.Set(Field::kTaskName, "任务");
    t.SetStart(start);
    t.SetEnd(end);
    t.Set(Field::kPeriod, PeriodText(end.ToEpoch() - start.ToEpoch()));
    t.Set(Field::kMode, mode);
    t.Set(Field::kAudioSource, "全部");
    return t;
}

// ReadWholeFile's result is not checked; callers compare whatever it left in a string that starts
// empty.
std::string Read(const std::string& path) {
    std::string contents;
    platform::ReadWholeFile(path, contents);
    return contents;
}

// Finds the copies a load sets aside by their name prefix; rfind at position 0 only matches at the
// start of the name.
std::vector<std::string> BadCopies(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("schedule.data.bad-", 0) == 0)
            names.push_back(e.path().string());
    return names;
}

TEST(ScheduleFile, GbkRecordsLoadAndDamageIsKeptAside) {
    testsupport::TempHome home;
    OptionScheduleHelper file;
    // The helper's default path lies inside the temporary home, so the test never touches a real
    // program home.
    ASSERT_EQ(file.Path(), home.Home() + "/schedule.data");

    // One record and one stray byte: the record loads, the byte is damage but no task.
    ASSERT_TRUE(platform::WriteFileAtomically(file.Path(), GbkRecord() + "x"));
    auto loaded = file.Load();
    ASSERT_EQ(loaded.tasks.size(), 1u);
    const ScheduleTask& t = loaded.tasks[0];
    EXPECT_EQ(t.Get(Field::kTaskName), "测试");
    EXPECT_EQ(t.Get(Field::kMode), "全屏模式");
    EXPECT_EQ(t.ModeNumber(), 2);
    EXPECT_TRUE(t.SystemSound() && t.Microphone());
    EXPECT_EQ(t.Start(), (CalendarTime{2019, 5, 1, 10, 0, 0}));
    EXPECT_EQ(loaded.damaged, 0);
    EXPECT_TRUE(loaded.tornTail);
    // A torn tail with no damaged record still makes a copy of the original, so keptAs is set.
    EXPECT_FALSE(loaded.keptAs.empty());

    // A second record with a damaged signature: the first loads; the original is kept whole.
    std::filesystem::remove(loaded.keptAs);
    std::string second = GbkRecord();
    // A changed signature byte makes this record damaged, while the first record, in front of it,
    // still loads.
    second[3] = '!';
    const std::string original = GbkRecord() + second;
    ASSERT_TRUE(platform::WriteFileAtomically(file.Path(), original));
    loaded = file.Load();
    EXPECT_EQ(loaded.tasks.size(), 1u);
    EXPECT_EQ(loaded.damaged, 1);
    EXPECT_FALSE(loaded.tornTail);
    ASSERT_FALSE(loaded.keptAs.empty());
    // Exactly one copy is made, and it holds the whole original, damaged record included.
    EXPECT_EQ(BadCopies(home.Home()), std::vector<std::string>{loaded.keptAs});
    EXPECT_EQ(Read(loaded.keptAs), original);

    // Dates that do not read are damage too; a clean file leaves no copy.
    std::string badDate = GbkRecord();
    // 2019-02-30 has the right form but is no real day, so a record laid out correctly can still
    // be damage.
    badDate.replace(222, 10, "2019-02-30");
    ASSERT_TRUE(platform::WriteFileAtomically(file.Path(), badDate + GbkRecord()));
    EXPECT_EQ(file.Load().damaged, 1);
    // Clears the copy from the previous load, so the clean load can be shown to add none.
    for (const auto& copy : BadCopies(home.Home())) std::filesystem::remove(copy);
    ASSERT_TRUE(platform::WriteFileAtomically(file.Path(), GbkRecord()));
    loaded = file.Load();
    EXPECT_EQ(loaded.damaged, 0);
    EXPECT_TRUE(loaded.keptAs.empty());
    EXPECT_TRUE(BadCopies(home.Home()).empty());
}

TEST(ScheduleFile, FieldsStayInsideTheirBytes) {
    // A name field without its NUL is read to the field's end and not into the next field.
    std::string bytes = GbkRecord();
    // Fills all 201 bytes of the name field, including the byte that would otherwise hold its
    // terminating NUL.
    bytes.replace(21, 201, std::string(201, 'A'));
    const auto task = ScheduleTask::FromBytes(bytes);
    ASSERT_TRUE(task);
    // The name comes back as exactly 201 bytes and the start date is intact, so reading stopped at
    // the field's end.
    EXPECT_EQ(task->Get(Field::kTaskName), std::string(201, 'A'));
    EXPECT_EQ(task->Get(Field::kStartDate), "2019-05-01");

    // Two- and four-byte characters are cut whole, and the NUL stays.
    std::string zhong100, wide13;
    for (int i = 0; i < 100; ++i) zhong100 += "中";
    for (int i = 0; i < 13; ++i) wide13 += "\xF0\xA0\x80\x80";  // U+20000, four bytes each
    // Each case: whether Set reports that the whole text fitted, and how many GB18030 bytes the
    // stored value takes.
    const struct {
        Field field;
        std::string text;
        bool fits;
        std::size_t storedBytes;
    } cases[] = {{Field::kTaskName, zhong100, true, 200},
                 {Field::kTaskName, zhong100 + "中", false, 200},
                 {Field::kAudioSource, wide13, false, 48},
                 {Field::kAudioSource, "a", true, 1}};
    for (const auto& c : cases) {
        ScheduleTask t;
        // Set returns false on a cut but still stores the longest prefix made of whole characters.
        EXPECT_EQ(t.Set(c.field, c.text), c.fits) << c.storedBytes;
        const std::string back = t.Get(c.field);
        EXPECT_EQ(platform::Utf8ToGb18030(back).size(), c.storedBytes);
        // rfind at 0 returning 0 means the stored text is a prefix of the input, so nothing
        // changed but the cut.
        EXPECT_EQ(c.text.rfind(back, 0), 0u);  // a whole-character start of the text
        // The last byte of each field stays NUL whatever was set: offset 221 for the name, 525 for
        // the audio source.
        EXPECT_EQ(t.Bytes()[21 + 200], '\0');
        EXPECT_EQ(t.Bytes()[475 + 50], '\0');
    }
}

TEST(ScheduleFile, RoundTripIsByteIdenticalAndMutationsNeverBreakTheLoader) {
    testsupport::TempHome home;
    OptionScheduleHelper file;
    std::vector<ScheduleTask> tasks = {
        Task({2030, 1, 2, 3, 4, 5}, {2030, 1, 2, 4, 0, 0}),
        Task({2030, 1, 3, 3, 4, 5}, {2030, 1, 3, 4, 0, 0}, "区域模式")};
    // Only the second task gets a region rectangle, so both a filled and an empty optional field
    // go through the round trip.
    tasks[1].Set(Field::kRegionRect, "10,20,330,260");
    std::string error;
    ASSERT_TRUE(file.Save(tasks, error)) << error;
    const std::string first = Read(file.Path());
    ASSERT_EQ(first.size(), 2 * ScheduleTask::kSize);
    const auto loaded = file.Load();
    ASSERT_EQ(loaded.tasks.size(), 2u);
    // Saving what was just loaded must reproduce the first file byte for byte.
    ASSERT_TRUE(file.Save(loaded.tasks, error));
    EXPECT_EQ(Read(file.Path()), first);

    // An empty list is an empty file.
    ASSERT_TRUE(file.Save({}, error));
    EXPECT_EQ(Read(file.Path()).size(), 0u);

    // A fixed seed, so every run tries the same 300 mutations.
    std::mt19937 random(15);
    for (int round = 0; round < 300; ++round) {
        std::string mutated = first;
        // Overwrites 1 to 8 random bytes, then truncates to a random length from 0 up to the full
        // size.
        const int edits = 1 + random() % 8;
        for (int e = 0; e < edits; ++e) mutated[random() % mutated.size()] = char(random());
        mutated.resize(random() % (mutated.size() + 1));
        ASSERT_TRUE(platform::WriteFileAtomically(file.Path(), mutated));
        const auto result = file.Load();
        for (const ScheduleTask& t : result.tasks) EXPECT_TRUE(t.IsValid());
        // Each whole kSize chunk is either a task or counted as damaged, and only a partial chunk
        // at the end sets tornTail; a file cut to kSize + 10 bytes gives one chunk and a torn
        // tail.
        EXPECT_EQ(result.tasks.size() + result.damaged, mutated.size() / ScheduleTask::kSize);
        EXPECT_EQ(result.tornTail, mutated.size() % ScheduleTask::kSize != 0);
        // Copies are removed each round so they do not pile up in the home over 300 loads.
        if (!result.keptAs.empty()) std::filesystem::remove(result.keptAs);
    }
}

// A save killed at any moment leaves one of the two lists whole.
TEST(ScheduleFile, AKilledSaveLeavesOneWholeList) {
    testsupport::TempHome home;
    OptionScheduleHelper file;
    const std::vector<ScheduleTask> a = {Task({2030, 1, 2, 3, 4, 5}, {2030, 1, 2, 4, 0, 0})};
    const std::vector<ScheduleTask> b = {Task({2031, 6, 7, 8, 0, 0}, {2031, 6, 7, 9, 0, 0}),
                                         Task({2031, 6, 8, 8, 0, 0}, {2031, 6, 8, 9, 0, 0})};
    std::string error, bytesA, bytesB;
    for (const auto& t : a) bytesA.append(t.Bytes());
    for (const auto& t : b) bytesB.append(t.Bytes());
    ASSERT_TRUE(file.Save(a, error));
    std::mt19937 random(200);
    for (int round = 0; round < 200; ++round) {
        // The child saves b and a in turn without end; the parent kills it at a random moment up
        // to 3 ms later.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop; only SIGKILL ends it.
        if (child == 0) {
            std::string ignored;
            for (;;) {
                file.Save(b, ignored);
                file.Save(a, ignored);
            }
        }
        ::usleep(random() % 3000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // Whatever moment the kill hit, the file holds exactly one list's bytes, never a mixture
        // or a partial write.
        const std::string now = Read(file.Path());
        ASSERT_TRUE(now == bytesA || now == bytesB) << "round " << round << ": " << now.size();
    }
}

TEST(ScheduleRules, ValidationAndOverlap) {
    // A fixed now at noon keeps the past-time cases independent of the real clock.
    const std::int64_t now = CalendarTime{2030, 3, 10, 12, 0, 0}.ToEpoch();
    // Stored: 14:00-15:00 on 2030-03-10.
    const std::vector<ScheduleTask> stored = {
        Task({2030, 3, 10, 14, 0, 0}, {2030, 3, 10, 15, 0, 0})};
    const struct {
        const char* what;
        CalendarTime start, end;
        bool daily;
        Verdict verdict;
    } cases[] = {
        {"touching before", {2030, 3, 10, 13, 0, 0}, {2030, 3, 10, 14, 0, 0}, false, Verdict::kOk},
        {"touching after", {2030, 3, 10, 15, 0, 0}, {2030, 3, 10, 16, 0, 0}, false, Verdict::kOk},
        {"same start", {2030, 3, 10, 14, 0, 0}, {2030, 3, 10, 14, 0, 1}, false, Verdict::kOverlap},
        {"inside", {2030, 3, 10, 14, 10, 0}, {2030, 3, 10, 14, 20, 0}, false, Verdict::kOverlap},
        {"other date", {2030, 3, 11, 14, 0, 0}, {2030, 3, 11, 15, 0, 0}, false, Verdict::kOk},
        {"daily other date",
         {2030, 3, 11, 14, 30, 0},
         {2030, 3, 11, 15, 30, 0},
         true,
         Verdict::kOverlap},
        {"daily before now", {2030, 3, 10, 9, 0, 0}, {2030, 3, 10, 10, 0, 0}, true, Verdict::kOk},
        {"1 s past",
         {2030, 3, 10, 11, 59, 59},
         {2030, 3, 10, 13, 0, 0},
         false,
         Verdict::kStartInPast},
        {"now", {2030, 3, 10, 12, 0, 0}, {2030, 3, 10, 13, 0, 0}, false, Verdict::kStartInPast},
        {"end = start",
         {2030, 3, 10, 13, 0, 0},
         {2030, 3, 10, 13, 0, 0},
         false,
         Verdict::kEndNotAfterStart},
        {"daily end = start",
         {2030, 3, 9, 13, 0, 0},
         {2030, 3, 10, 13, 0, 0},
         true,
         Verdict::kEndNotAfterStart},
    };
    // Touching intervals pass, an equal start overlaps, a start equal to now counts as past, and
    // daily ignores dates: 14:30 on the 11th overlaps 14:00–15:00 on the 10th, and 13:00 to 13:00
    // a day later has an end that is not after its start.
    for (const auto& c : cases)
        EXPECT_EQ(OptionScheduleHelper::Check(stored, Task(c.start, c.end), c.daily, now),
                  c.verdict)
            << c.what;
    // 5405 seconds show as 1:30:05, and hours are not capped at a day: 50 * 3600 + 61 gives
    // 50:01:01.
    EXPECT_EQ(PeriodText(CalendarTime{2030, 3, 10, 1, 30, 5}.ToEpoch() -
                         CalendarTime{2030, 3, 10, 0, 0, 0}.ToEpoch()),
              "1:30:05");
    EXPECT_EQ(PeriodText(50 * 3600 + 61), "50:01:01");
}

TEST(ScheduleRules, OrderKeepsTheFileOrderOfEqualStarts) {
    testsupport::TempHome home;
    ScheduleTask late = Task({2030, 1, 2, 9, 0, 0}, {2030, 1, 2, 10, 0, 0});
    ScheduleTask first = Task({2030, 1, 1, 9, 0, 0}, {2030, 1, 1, 10, 0, 0});
    // same copies first's times, so the two tie on their start and only a stable order keeps first
    // ahead.
    ScheduleTask same = first;
    late.Set(Field::kTaskName, "late");
    first.Set(Field::kTaskName, "first");
    same.Set(Field::kTaskName, "same");
    std::string error;
    ASSERT_TRUE(OptionScheduleHelper().Save({late, first, same}, error));
    // Loading sorts by start, so both January 1 tasks come before late, with first before same as
    // in the file.
    ScheduleBook book(OptionScheduleHelper(), false);
    book.Load();
    std::vector<std::string> names;
    for (const auto& e : book.Snapshot()) names.push_back(e.task.Get(Field::kTaskName));
    EXPECT_EQ(names, (std::vector<std::string>{"first", "same", "late"}));
    // Daily, all three start at 09:00: the file order stays.
    book.SetDaily(true);
    names.clear();
    for (const auto& e : book.Snapshot()) names.push_back(e.task.Get(Field::kTaskName));
    EXPECT_EQ(names, (std::vector<std::string>{"first", "same", "late"}));
}

TEST(ScheduleBookTest, AFailedSaveChangesNothing) {
    testsupport::TempHome home;
    const std::string path = home.Home() + "/schedule.data";
    // The path is given explicitly so the test can later put a folder in the file's place.
    ScheduleBook book(OptionScheduleHelper(path), false);
    book.Load();
    int changes = 0;
    // The listener counts only changes that took effect; a failed save must not bump it.
    book.SetChangeListener([&] { ++changes; });
    const std::int64_t now = CalendarTime{2030, 1, 1, 0, 0, 0}.ToEpoch();
    std::uint64_t id = 0;
    std::string error;
    // Add reports a verdict and fills id, which Remove later uses.
    ASSERT_EQ(book.Add(Task({2030, 1, 2, 9, 0, 0}, {2030, 1, 2, 10, 0, 0}), now, id, error),
              Verdict::kOk);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(changes, 1);
    // A folder where the file should be: no file can replace it, for root neither.
    std::filesystem::remove(path);
    // A directory in the file's place makes every save fail.
    std::filesystem::create_directory(path);
    std::uint64_t other = 0;
    // The verdict is not checked here; only the error text shows that the save failed.
    book.Add(Task({2030, 1, 3, 9, 0, 0}, {2030, 1, 3, 10, 0, 0}), now, other, error);
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(book.Remove(id, error));
    EXPECT_FALSE(error.empty());
    // The failed Add and Remove leave the list at one task, the listener at one call, and the
    // folder empty, so nothing was written into it.
    EXPECT_EQ(book.Snapshot().size(), 1u);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(std::filesystem::is_empty(path));
}

TEST(SchedulePlanTest, NextFiring) {
    const std::int64_t day = 86400;
    const CalendarTime base{2030, 3, 10, 12, 0, 0};
    // Builds a time on the base day plus an offset, round-tripped through epoch seconds, so the
    // case table can use day offsets.
    auto at = [&](int dayOffset, int h, int m, int s) {
        return CalendarTime::FromEpoch(CalendarTime{2030, 3, 10 + dayOffset, h, m, s}.ToEpoch());
    };
    const struct {
        const char* what;
        std::vector<std::pair<CalendarTime, CalendarTime>> tasks;
        int isRepeat;
        CalendarTime now;
        int task;             // index due now, or -1
        std::int64_t waitMs;  // to the next start still to come, -1 for none
        int limit;
    } cases[] = {
        {"ahead", {{at(0, 13, 0, 0), at(0, 14, 0, 0)}}, 0, base, -1, 3600'000, 0},
        {"50 days ahead", {{at(50, 12, 0, 0), at(50, 12, 0, 10)}}, 0, base, -1, 50 * day * 1000, 0},
        {"due now", {{at(0, 12, 0, 0), at(0, 12, 0, 10)}}, 0, base, 0, -1, 10},
        {"late, time left rounded up",
         {{at(0, 11, 59, 0), at(0, 12, 0, 10)}},
         0,
         at(0, 12, 0, 0),
         0,
         -1,
         10},
        {"ended", {{at(0, 11, 0, 0), at(0, 11, 30, 0)}}, 0, base, -1, -1, 0},
        {"daily, earlier date", {{at(-9, 12, 30, 0), at(-9, 12, 40, 0)}}, 1, base, -1, 1800'000, 0},
        {"daily past midnight",
         {{at(0, 0, 0, 0), at(0, 0, 5, 0)}},
         1,
         at(0, 23, 59, 59),
         -1,
         1000,
         0},
        {"daily end before start = over midnight",
         {{at(0, 23, 0, 0), at(0, 1, 0, 0)}},
         1,
         at(0, 23, 30, 0),
         0,
         84600'000,
         5400},
        {"repeat 2 is not daily", {{at(-9, 12, 30, 0), at(-9, 12, 40, 0)}}, 2, base, -1, -1, 0},
        {"first of two",
         {{at(0, 14, 0, 0), at(0, 15, 0, 0)}, {at(0, 13, 0, 0), at(0, 13, 30, 0)}},
         0,
         base,
         -1,
         3600'000,
         0},
    };
    for (const auto& c : cases) {
        std::vector<ScheduleBook::Entry> tasks;
        std::map<std::uint64_t, std::int64_t> known;
        for (const auto& [s, e] : c.tasks) {
            // Entries get ids 1, 2, … and each is known since epoch 0, so no start is skipped for
            // predating its task.
            tasks.push_back({tasks.size() + 1, Task(s, e)});
            known[tasks.size()] = 0;  // known since long ago
        }
        const std::int64_t nowMs = c.now.ToEpoch() * 1000;
        // The last argument is the map of starts already recorded, keyed by id; it is empty here.
        const SchedulePlan plan =
            PlanSchedule(tasks, ScheduleBook::DailyFrom(c.isRepeat), nowMs, known, {});
        // dueIndex is only read when due is set.
        EXPECT_EQ(plan.due ? int(plan.dueIndex) : -1, c.task) << c.what;
        EXPECT_EQ(plan.wakeAtMs ? *plan.wakeAtMs - nowMs : -1, c.waitMs) << c.what;
        if (plan.due) {
            EXPECT_EQ(plan.limitSeconds, c.limit) << c.what;
        }
    }
    // Half a second into an occurrence of 10 s: 10 s, rounded up.
    std::vector<ScheduleBook::Entry> one = {{1, Task(at(0, 12, 0, 0), at(0, 12, 0, 10))}};
    // Half a second into a 10 s occurrence, the 9.5 s left round up to 10.
    EXPECT_EQ(PlanSchedule(one, false, base.ToEpoch() * 1000 + 500, {{1, 0}}, {}).limitSeconds, 10);
    // A start before the second the task became known in never records; a recorded one never
    // again.
    EXPECT_TRUE(PlanSchedule(one, false, base.ToEpoch() * 1000 + 500, {}, {}).due);
    EXPECT_FALSE(PlanSchedule(one, false, base.ToEpoch() * 1000 + 1000, {}, {}).due);
    // With id 1's start at base marked as recorded, the task is not due even at its exact start.
    EXPECT_FALSE(
        PlanSchedule(one, false, base.ToEpoch() * 1000, {{1, 0}}, {{1, base.ToEpoch()}}).due);
}

}  // namespace
