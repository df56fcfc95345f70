/*
 * Exercises platform::IniFile against files in root_, the per-test folder from TempHomeTest:
 * lookups that ignore case and fall back to defaults, writes that touch only their own line or
 * section, line endings and read limits, names that would forge entries, all-or-nothing batch
 * writes, and writers racing across processes and threads. ReadFile shows the bytes on disk after
 * each write.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "TempHome.h"
#include "platform/IniFile.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;

class IniFileTest : public testsupport::TempHomeTest {
  protected:
    IniFileTest() : TempHomeTest({}) {}
    // Copies the checked-in profile.ini into root_ so each test edits its own copy; copy_file
    // throws if the target already exists, so call it once per test.
    std::string Fixture() {
        std::string path = root_ + "/profile.ini";
        fs::copy_file(std::string(CAPVANE_TEST_DATA) + "/profile.ini", path);
        return path;
    }
};

// Section and key match without regard to case, quotes around a value are stripped, and a comment
// line is never taken as a key.
TEST_F(IniFileTest, ReadsHandWrittenFileWithoutRegardToCase) {
    platform::IniFile ini(Fixture());
    struct Case {
        const char *section, *key, *expected;
    } cases[] = {
        // The first section of a name wins.
        {.section = "COMMON", .key = "SAVEPATH", .expected = "/home/u/Videos"},
        {.section = "Common", .key = "showmouse", .expected = "1"},
        {.section = "SHORTCUT", .key = "PLAY", .expected = "CTRL,r"},  // quotes dropped
        {.section = "SHORTCUT", .key = "STOP", .expected = "dflt"},    // missing key
        {.section = "VIDEO", .key = "RecordOut", .expected = "dflt"},  // missing section
        {.section = "common", .key = "# a remark that must survive", .expected = "dflt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.Read(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
}

// Reading a missing file leaves it missing; the first Write creates the folders sub/dir and a file
// holding only that section and key.
TEST_F(IniFileTest, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
    std::string path = root_ + "/sub/dir/Capvane.ini";
    platform::IniFile ini(path);
    EXPECT_EQ(ini.Read("COMMON", "DEBUGLOG", "0"), "0");
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(ini.Write("COMMON", "DEBUGLOG", "1"));
    EXPECT_EQ(ReadFile(path), "[COMMON]\nDEBUGLOG=1\n");
    EXPECT_EQ(ini.Read("common", "debuglog", "0"), "1");
}

// The expected text shows the rules: the existing key keeps its spelling ShowMouse, a new key goes
// at the end of the first [common] section before its blank line, the second COMMON section is
// untouched, and a new section is appended at the end.
TEST_F(IniFileTest, WritesKeepEveryOtherLine) {
    std::string path = Fixture();
    platform::IniFile ini(path);
    ASSERT_TRUE(ini.Write("COMMON", "SHOWMOUSE", "0"));   // existing key, odd case
    ASSERT_TRUE(ini.Write("COMMON", "DEBUGLOG", "1"));    // new key in first section
    ASSERT_TRUE(ini.Write("SCHEDULE", "ISREPEAT", "1"));  // new section
    EXPECT_EQ(ReadFile(path),
              "; Settings written by hand\n"
              "[common]\n"
              "SavePath = /home/u/Videos\n"
              "ShowMouse=0\n"
              "# a remark that must survive\n"
              "unknown=kept\n"
              "DEBUGLOG=1\n"
              "\n"
              "[Shortcut]\n"
              "play=\"CTRL,r\"\n"
              "[COMMON]\n"
              "savepath=/second/section/is/ignored\n"
              "[SCHEDULE]\n"
              "ISREPEAT=1\n");
}

// A new line copies the file's CRLF ending. The last Read argument gives at most one character
// fewer than its number, counted in characters and not bytes: 3 gives mp, and 2 gives 关.
TEST_F(IniFileTest, KeepsCrLfAndUtf8AndCutsLikeABuffer) {
    std::string path = root_ + "/crlf.ini";
    std::ofstream(path, std::ios::binary) << "[PGREGION]\r\nFormat=mp4";
    platform::IniFile ini(path);
    ASSERT_TRUE(ini.Write("PGREGION", "Camera", "关闭"));
    EXPECT_EQ(ReadFile(path), "[PGREGION]\r\nFormat=mp4\r\nCamera=关闭\r\n");
    EXPECT_EQ(ini.Read("PGREGION", "Camera", "", 1000), "关闭");
    EXPECT_EQ(ini.Read("PGREGION", "Camera", "", 2), "关");
    EXPECT_EQ(ini.Read("PGREGION", "Format", "", 3), "mp");
}

// Found by fuzzing: a file whose last line ended in a carriage return alone got the next entry
// glued onto that line, where no read could find it.
TEST_F(IniFileTest, EntriesAfterALastLineEndingInACarriageReturnAreReadable) {
    // The lone trailing carriage return becomes the line break the file uses elsewhere, LF in the
    // first case and CRLF in the second, before the new entry.
    struct Case {
        const char *file, *section, *expected;
    } cases[] = {
        {.file = "[a]\nk=v\r", .section = "b", .expected = "[a]\nk=v\n[b]\nx=1\n"},
        {.file = "[a]\r\nk=v\r", .section = "a", .expected = "[a]\r\nk=v\r\nx=1\r\n"},
    };
    for (const Case& c : cases) {
        const std::string path = root_ + "/cr.ini";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.file;
        platform::IniFile ini(path);
        ASSERT_TRUE(ini.Write(c.section, "x", "1"));
        EXPECT_EQ(ini.Read(c.section, "x"), "1") << c.file;
        EXPECT_EQ(ini.Read("a", "k"), "v") << c.file;
        EXPECT_EQ(ReadFile(path), c.expected);
    }
}

// Refused: a section with ], a key with =, an empty key, and a key that would read as a comment
// even after blanks. Line breaks in a value become spaces, so [B] never becomes a section.
TEST_F(IniFileTest, RefusesNamesAndLineBreaksThatWouldForgeEntries) {
    platform::IniFile ini(root_ + "/x.ini");
    EXPECT_FALSE(ini.Write("A]", "k", "v"));
    EXPECT_FALSE(ini.Write("A", "k=v", "v"));
    EXPECT_FALSE(ini.Write("A", "", "v"));
    // Found by fuzzing: these were written as comment lines, never to be read back.
    EXPECT_FALSE(ini.Write("A", ";k", "v"));
    EXPECT_FALSE(ini.Write("A", " #k", "v"));
    ASSERT_TRUE(ini.Write("A", "k", "one\n[B]\nx=1"));
    EXPECT_EQ(ini.Read("A", "k"), "one [B] x=1");
    EXPECT_EQ(ini.Read("B", "x", "none"), "none");
}

// A batch Write lands in one rewrite. Keys match without regard to case, so the later pgaudio/mic
// entry sets the value, while the file keeps the first spelling, [PGAUDIO] and Mic.
TEST_F(IniFileTest, ManyEntriesGoInOneRewriteOrNotAtAll) {
    std::string path = Fixture();
    platform::IniFile ini(path);
    const auto before = fs::status(path).permissions();
    const std::vector<platform::IniFile::Entry> entries = {
        {.section = "COMMON", .key = "SHOWMOUSE", .value = "0"},
        {.section = "PGAUDIO", .key = "Mic", .value = "关闭"},
        {.section = "PGAUDIO", .key = "Audio", .value = "开启"},
        {.section = "pgaudio", .key = "mic", .value = "开启"},  // a later entry wins
    };
    ASSERT_TRUE(ini.Write(entries));
    EXPECT_EQ(ini.Read("COMMON", "SHOWMOUSE"), "0");
    EXPECT_EQ(ini.Read("PGAUDIO", "Mic"), "开启");
    EXPECT_EQ(ini.Read("PGAUDIO", "Audio"), "开启");
    EXPECT_EQ(fs::status(path).permissions(), before);
    EXPECT_NE(ReadFile(path).find("[PGAUDIO]\nMic=开启\nAudio=开启\n"), std::string::npos);
    // One refused name refuses them all.
    const std::string unchanged = ReadFile(path);
    EXPECT_FALSE(ini.Write(std::vector<platform::IniFile::Entry>{
        {.section = "COMMON", .key = "SHOWMOUSE", .value = "1"},
        {.section = "BAD]", .key = "k", .value = "v"}}));
    EXPECT_EQ(ReadFile(path), unchanged);
}

// Writers in several processes and threads at once: none of their keys is lost and a reader
// never sees a torn or empty file.
TEST_F(IniFileTest, ConcurrentWritersNeverLoseOrTearTheFile) {
    std::string path = root_ + "/shared.ini";
    platform::IniFile ini(path);
    ASSERT_TRUE(ini.Write("COMMON", "SEED", "1"));
    constexpr int kProcesses = 3, kThreads = 2, kWrites = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Each child has its own copy of ini and leaves by _exit, running no destructors or atexit
        // handlers, so the fixture's cleanup stays with the parent.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (int i = 0; i < kWrites; ++i)
                        ini.Write("P" + std::to_string(p), "T" + std::to_string(t),
                                  std::to_string(i));
                });
            for (auto& th : threads) th.join();
            ::_exit(0);
        }
        children.push_back(pid);
    }
    int torn = 0;
    for (int i = 0; i < 200; ++i)
        if (ini.Read("COMMON", "SEED") != "1") ++torn;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(torn, 0);
    // The last write to each key is i = kWrites - 1 = 39, so every key must read 39.
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(ini.Read("P" + std::to_string(p), "T" + std::to_string(t)),
                      std::to_string(kWrites - 1));
}

}  // namespace
