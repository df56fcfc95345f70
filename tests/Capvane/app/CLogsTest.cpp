/*
 * Tests that CLogs writes to Logs/<program name>.log under the temporary home, writes conditional
 * entries only when COMMON/DEBUGLOG is "1", and cuts long entries on a UTF-8 character boundary.
 * SetDebugLog writes the settings file read by each new CLogs, and LogFile gives the expected
 * path.
 */
#include <regex>

#include "TempHome.h"
#include "app/CLogs.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace {

class CLogsTest : public testsupport::TempHomeTest {
  protected:
    void SetDebugLog(const char* value) {
        platform::IniFile(platform::SettingsFile()).Write("COMMON", "DEBUGLOG", value);
    }
    std::string LogFile() const { return File("Logs/" + platform::ProgramName() + ".log"); }
};

TEST_F(CLogsTest, PathIsTheProgramNameInLogs) {
    EXPECT_EQ(CLogs().Path(), LogFile());
    EXPECT_TRUE(std::filesystem::is_directory(File("Logs")));
}

TEST_F(CLogsTest, OnlyDebugLogOneSwitchesConditionalEntriesOn) {
    // The empty value writes no setting, so a missing DEBUGLOG is checked first.
    for (const char* value : {"", "0", "2", "-1"}) {
        if (*value) SetDebugLog(value);
        CLogs().Write("AddVoiceInput: -3", "logs.h", 16);
        EXPECT_FALSE(std::filesystem::exists(LogFile())) << value;
    }
    CLogs().WriteAlways("I/O error", "logs.h", 19);
    // "I/O error" plus CRLF is 11 bytes, so its first occurrence ending the file proves it is the
    // only entry.
    EXPECT_EQ(testsupport::ReadFile(LogFile()).find("I/O error"),
              testsupport::ReadFile(LogFile()).size() - 11);

    SetDebugLog("1");
    CLogs().Write("AddVoiceInput: -3", "logs.h", 16);
    std::string text = testsupport::ReadFile(LogFile());
    std::regex line(R"(\d{8} \d\d:\d\d:\d\d  logs\.h  Line:19  I/O error\r\n)"
                    R"(\d{8} \d\d:\d\d:\d\d  logs\.h  Line:16  AddVoiceInput: -3\r\n)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(CLogsTest, LongEntriesAreCutWithoutSplittingACharacter) {
    std::string message;
    for (int i = 0; i < 1000; ++i) message += "录";  // 3000 bytes
    CLogs().WriteAlways(message, "logs.h", 19);
    std::string text = testsupport::ReadFile(LogFile());
    EXPECT_LE(text.size(), CLogs::kMaxEntryBytes);
    EXPECT_GE(text.size(), CLogs::kMaxEntryBytes - 3);
    // The last five bytes are one whole three-byte 录 followed by CRLF.
    EXPECT_EQ(text.substr(text.size() - 5), "录\r\n");
}

}  // namespace
