/*
 * Checks CSimpleLog, which appends one line per message: a timestamp, then the location padded to
 * 80 columns, then the message, to the file given by SetPath. The fixture gives each test its own
 * log file, named after the test under the temporary root, and removes it first so every test
 * starts with no file. The tests cover the line layout, empty input, wide and printf-style
 * messages, the size limit both on SetPath and while writing, and lines written from several
 * threads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "Tessel/SimpleLog.h"
#include "TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Exposes the time text for the format test.
struct InspectableLog : CSimpleLog {
    using CSimpleLog::GetTime;
};

class SimpleLogTest : public testing::Test {
  protected:
    void SetUp() override {
        path_ = testenv::Root() + "/log-" +
                testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        fs::remove(path_);
        log_.SetPath(path_);
    }
    std::string path_;
    InspectableLog log_;
};

// The stamp is 26 characters: a 10-character date, a blank, 8 for the time, a blank, 3 for the
// milliseconds and three blanks. GetTime ends in two blanks, so one more is written after it.
const char* kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \d{3}   )";

TEST_F(SimpleLogTest, TheDefaultFileIsInTheProgramHome) {
    CSimpleLog fresh;
    EXPECT_EQ(fresh.GetPath(), testenv::Home() + "/simple.log");
    EXPECT_EQ(fresh.GetMaxLogFileSize(), 10485760u);
}

TEST_F(SimpleLogTest, TimeTextHasTwoTrailingBlanks) {
    EXPECT_TRUE(std::regex_match(log_.GetTime(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \d{3}  )")));
}

TEST_F(SimpleLogTest, ABareMessageIsTimeBlankMessage) {
    log_.Write("", "", 0, "hello");
    EXPECT_TRUE(
        std::regex_match(testenv::ReadFile(path_), std::regex(std::string(kStamp) + "hello\n")))
        << testenv::ReadFile(path_);
}

// With the 8-character name main.cpp, 80 - 8 - 3 - 2 = 67 blanks follow it, then the function, the
// line and the message as "Run 42: started".
TEST_F(SimpleLogTest, LocationIsPaddedToEightyColumns) {
    log_.Write("main.cpp", "Run", 42, "started");
    const std::string padding(80 - 8 - 3 - 2, ' ');
    EXPECT_TRUE(std::regex_match(
        testenv::ReadFile(path_),
        std::regex(std::string(kStamp) + "main\\.cpp" + padding + "Run 42: started\n")))
        << testenv::ReadFile(path_);
}

// A 90-character name is already past the column, so no blanks are added and the message follows
// it directly.
TEST_F(SimpleLogTest, ALongFileNameGetsNoPadding) {
    const std::string file(90, 'f');
    log_.Write(file.c_str(), "", 0, "m");
    EXPECT_TRUE(
        std::regex_match(testenv::ReadFile(path_), std::regex(std::string(kStamp) + file + "m\n")));
}

// Both the empty message and the null message write nothing and do not even create the file, so
// its size stays 0.
TEST_F(SimpleLogTest, AnEmptyMessageWritesNothing) {
    log_.Write("f", "g", 1, "");
    log_.Write("f", "g", 1, static_cast<const char*>(nullptr));
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(log_.GetLogFileSize(), 0u);
}

// Wide text is written as UTF-8. The 1500-character formatted message is cut to exactly 1024
// characters, and no run of 1025 appears.
TEST_F(SimpleLogTest, WideAndFormattedMessages) {
    log_.Write("", "", 0, L"录屏");
    log_.ScanfWrite("", "", 0, "%d-%s", 7, "x");
    log_.ScanfWrite("", "", 0, L"%ls!", L"宽");
    const std::string long1500(1500, 'L');
    log_.ScanfWrite("", "", 0, "%s", long1500.c_str());
    std::string lines = testenv::ReadFile(path_);
    EXPECT_NE(lines.find("   \xE5\xBD\x95\xE5\xB1\x8F\n"), std::string::npos);
    EXPECT_NE(lines.find("   7-x\n"), std::string::npos);
    EXPECT_NE(lines.find("   \xE5\xAE\xBD!\n"), std::string::npos);
    EXPECT_NE(lines.find("   " + std::string(1024, 'L') + "\n"), std::string::npos);
    EXPECT_EQ(lines.find(std::string(1025, 'L')), std::string::npos);
}

// The default limit is 10485760 bytes. A file of exactly that size is kept by SetPath, and one
// byte more empties it.
TEST_F(SimpleLogTest, SetPathEmptiesAFileAboveTheLimitOnly) {
    const std::string exact = testenv::Root() + "/exact.log";
    testenv::WriteFile(exact, std::string(10485760, 'a'));
    CSimpleLog a;
    a.SetPath(exact);
    EXPECT_EQ(fs::file_size(exact), 10485760u);

    const std::string above = testenv::Root() + "/above.log";
    testenv::WriteFile(above, std::string(10485761, 'a'));
    CSimpleLog b;
    b.SetPath(above);
    EXPECT_EQ(fs::file_size(above), 0u);
}

// Each line here is 26 + 10 + 1 = 37 bytes, so 100 lines would be 3700 bytes. The size must still
// stay within 1000 without falling to zero. ClearLogFile empties the file but keeps it in place.
TEST_F(SimpleLogTest, WritingNeverTakesTheFilePastTheLimit) {
    log_.SetMaxLogFileSize(1000);
    for (int i = 0; i < 100; ++i) log_.Write("", "", 0, "0123456789");
    EXPECT_LE(log_.GetLogFileSize(), 1000u);
    EXPECT_GT(log_.GetLogFileSize(), 0u);
    log_.ClearLogFile();
    EXPECT_EQ(log_.GetLogFileSize(), 0u);
    EXPECT_TRUE(fs::exists(path_));
}

// 4 threads times 50 writes gives 200 lines. Each line must match the full pattern, so any
// interleaving inside a line would fail the regex or change the count.
TEST_F(SimpleLogTest, LinesFromManyThreadsStayWhole) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) log_.ScanfWrite("", "", 0, "thread %d line %d", t, i);
        });
    for (auto& th : threads) th.join();
    const std::string text = testenv::ReadFile(path_);
    const std::regex line(std::string(kStamp) + R"(thread \d line \d+)");
    size_t count = 0, start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line));
        start = end + 1;
        ++count;
    }
    EXPECT_EQ(count, 200u);
}

TEST(SimpleLogGlobal, IsReady) { EXPECT_EQ(g_log.GetPath(), testenv::Home() + "/simple.log"); }

}  // namespace
