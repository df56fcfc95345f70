/*
 * Tests User, which keeps login fields, a save folder and a history of recordings in a JSON config
 * file inside a profile folder. Each test gets its own folder, named after the test and emptied in
 * SetUp. Setters and history changes write the file at once as compact sorted JSON, with mode 0600
 * in a 0700 folder, and a fresh profile writes nothing. A config that cannot be read is moved
 * aside as a config.bad-* file, members of the wrong type read as empty, and Logout keeps only the
 * save folder. Package and system names can come from ProfileStore values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Tessel/Registry.h"
#include "Tessel/SystemInfo.h"
#include "Tessel/User.h"
#include "TestEnvironment.h"
#include "platform/ProfileStore.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;

class UserTest : public testing::Test {
  protected:
    void SetUp() override {
        // A folder per test keeps tests from seeing each other's files; removing it first means
        // leftovers from an earlier run cannot make the profile non-fresh.
        dir_ = testenv::Root() + "/profile-" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
    }
    // User takes a wide path, so the UTF-8 folder name is converted.
    std::wstring Dir() const { return platform::Utf8ToWide(dir_); }
    std::string Config() const { return dir_ + "/config"; }
    // rfind with start 0 is a starts-with test, collecting every file whose name begins with
    // "config.bad-".
    std::vector<std::string> BadFiles() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("config.bad-", 0) == 0)
                found.push_back(e.path().string());
        return found;
    }
    std::string dir_;
};

// Keeps only the permission bits so they compare directly with 0700 or 0600; a failed stat gives
// 0, which matches neither.
mode_t Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Creating the User makes the profile folder and the default save folder Dir()/file but writes no
// config. The check runs after the User is destroyed, so destruction writes nothing either.
TEST_F(UserTest, AFreshProfileWritesNothingUntilChanged) {
    {
        User user(Dir());
        EXPECT_TRUE(user.IsUnlog());
        EXPECT_EQ(user.Savepath(), Dir() + L"/file");
        EXPECT_TRUE(fs::is_directory(dir_ + "/file"));
        EXPECT_TRUE(user.GetHistoryFiles().empty());
        EXPECT_EQ(user.UserId(), "");
        // What the statistics and feedback requests send: the package and the system by name.
        EXPECT_EQ(user.PackageName(), "capvane");
        EXPECT_EQ(user.SystemName(), SystemVersionText());
        EXPECT_NE(user.SystemName(), "");
    }
    EXPECT_FALSE(fs::exists(Config()));
    EXPECT_EQ(Mode(dir_), 0700u);
}

TEST_F(UserTest, SettersSaveAtOnceAsCompactSortedJson) {
    User user(Dir());
    user.UserId("42");
    user.Nickname("录屏用户");
    user.Openid("o-id");
    EXPECT_FALSE(user.IsUnlog());
    EXPECT_EQ(
        testenv::ReadFile(Config()),
        "{\"nickname\":\"\xE5\xBD\x95\xE5\xB1\x8F\xE7\x94\xA8\xE6\x88\xB7\",\"openid\":\"o-id\","
        "\"uid\":\"42\"}\n");
    // Holds login fields, so only the owner may read or write it.
    EXPECT_EQ(Mode(Config()), 0600u);
    // No temporary file is left beside it.
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);

    // A second User reads the file back; Openkey was never set and reads empty.
    User reread(Dir());
    EXPECT_EQ(reread.UserId(), "42");
    EXPECT_EQ(reread.Nickname(), "录屏用户");
    EXPECT_EQ(reread.Openid(), "o-id");
    EXPECT_EQ(reread.Openkey(), "");
}

// The history keeps duplicates in the order they were added.
TEST_F(UserTest, HistoryIsSavedWhenAddedAndRemovedFirstMatchOnly) {
    {
        User user(Dir());
        user.AddHistoryFile(L"/v/a.mp4");
        user.AddHistoryFile(L"/v/b.mp4");
        user.AddHistoryFile(L"/v/a.mp4");
        EXPECT_EQ(user.GetHistoryFiles(),
                  (std::vector<std::wstring>{L"/v/a.mp4", L"/v/b.mp4", L"/v/a.mp4"}));
        // On disk at once: a program that crashes now has not lost its recordings' list.
        EXPECT_EQ(User(Dir()).GetHistoryFiles(), user.GetHistoryFiles());
    }
    // The User above is gone, so these three entries come from the file alone.
    User user(Dir());
    ASSERT_EQ(user.GetHistoryFiles().size(), 3u);
    // Only the first match goes: "/v/a.mp4" at index 0 is removed and the one at index 2 stays.
    user.RemoveHistoryFile(L"/v/a.mp4");
    EXPECT_EQ(user.GetHistoryFiles(), (std::vector<std::wstring>{L"/v/b.mp4", L"/v/a.mp4"}));
    // Removing a name that is not in the list changes nothing.
    user.RemoveHistoryFile(L"/v/none.mp4");
    EXPECT_EQ(user.GetHistoryFiles().size(), 2u);
    User reread(Dir());
    EXPECT_EQ(reread.GetHistoryFiles(), (std::vector<std::wstring>{L"/v/b.mp4", L"/v/a.mp4"}));
}

// 500 entries push the file past 4096 bytes, a size the test checks, so the load must read beyond
// that size to find all 500.
TEST_F(UserTest, ALargeHistoryLoadsCompletely) {
    {
        User user(Dir());
        for (int i = 0; i < 500; ++i)
            user.AddHistoryFile(L"/videos/recording-" + std::to_wstring(i) + L".mp4");
        // AddHistoryFile has already saved each entry; this explicit SaveConfig must leave the
        // same file.
        user.SaveConfig();
    }
    EXPECT_GT(fs::file_size(Config()), 4096u);
    User user(Dir());
    const auto files = user.GetHistoryFiles();
    ASSERT_EQ(files.size(), 500u);
    EXPECT_EQ(files.back(), L"/videos/recording-499.mp4");
}

// Logout clears the user id and the history, keeps the save folder, and leaves Domain set in
// memory. The file afterwards holds only savepath.
TEST_F(UserTest, LogoutKeepsOnlyTheSaveFolder) {
    User user(Dir());
    user.UserId("7");
    user.Savepath(L"/custom/videos");
    user.AddHistoryFile(L"/custom/videos/x.mp4");
    user.Domain("d.example");
    user.Logout();
    EXPECT_TRUE(user.IsUnlog());
    EXPECT_EQ(user.Savepath(), L"/custom/videos");
    EXPECT_TRUE(user.GetHistoryFiles().empty());
    EXPECT_EQ(user.Domain(), "d.example");
    EXPECT_EQ(testenv::ReadFile(Config()), "{\"savepath\":\"/custom/videos\"}\n");

    // A profile that never changed its save folder still writes the default Dir()-second/file
    // explicitly on logout.
    User other(platform::Utf8ToWide(dir_ + "-second"));
    other.UserId("8");
    other.Logout();
    EXPECT_EQ(testenv::ReadFile(dir_ + "-second/config"),
              "{\"savepath\":\"" + dir_ + "-second/file\"}\n");
}

// name becomes the test suffix; contents are written to the config byte for byte.
struct BadConfig {
    std::string name, contents;
};
class UnreadableConfig : public UserTest, public testing::WithParamInterface<BadConfig> {};

// A config that cannot be read is kept aside in exactly one config.bad-* file with its bytes
// unchanged. The profile starts as fresh, and the next setter writes a new config holding only the
// new field.
TEST_P(UnreadableConfig, IsKeptAsideAndTheProfileStartsEmpty) {
    fs::create_directories(dir_);
    testenv::WriteFile(Config(), GetParam().contents);
    {
        User user(Dir());
        EXPECT_TRUE(user.IsUnlog());
        EXPECT_TRUE(user.GetHistoryFiles().empty());
        EXPECT_EQ(user.Savepath(), Dir() + L"/file");
        user.UserId("new");
    }
    // Checked after the User is destroyed, so both the moved file and the new save are on disk.
    const auto bad = BadFiles();
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(testenv::ReadFile(bad[0]), GetParam().contents);  // nothing lost
    EXPECT_EQ(testenv::ReadFile(Config()), "{\"uid\":\"new\"}\n");
}

// The top level must be a single JSON object: a bare string, an array, a leading comment and text
// after the object are all refused, as are truncated and binary input. 2000 open brackets must
// also be set aside rather than end the program.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableConfig,
    testing::Values(BadConfig{"BareString", "\"just a string\"\n"},
                    BadConfig{"Comment", "// comment\n{\"uid\":\"1\"}\n"},
                    BadConfig{"Truncated", "{\"uid\":\"1\",\"history\":[\"/a"},
                    BadConfig{"NotJson", "\x01\x02 binary junk"}, BadConfig{"Array", "[\"uid\"]\n"},
                    BadConfig{"Trailing", "{\"uid\":\"1\"} extra"},
                    // Found by fuzzing: the reader's nesting limit threw.
                    BadConfig{"DeepNesting", "{\"a\":" + std::string(2000, '[')}),
    [](const auto& info) { return info.param.name; });

// This file is valid JSON, so it is not set aside; each member of the wrong type reads as its
// default. The history of the wrong type then behaves as an empty list for both remove and add.
TEST_F(UserTest, WrongMemberTypesReadAsEmpty) {
    fs::create_directories(dir_);
    testenv::WriteFile(
        Config(), "{\"uid\":12,\"nickname\":{\"a\":1},\"history\":\"notalist\",\"savepath\":[1]}");
    User user(Dir());
    EXPECT_EQ(user.UserId(), "");
    EXPECT_TRUE(user.IsUnlog());
    EXPECT_EQ(user.Nickname(), "");
    EXPECT_TRUE(user.GetHistoryFiles().empty());
    EXPECT_EQ(user.Savepath(), Dir() + L"/file");
    user.RemoveHistoryFile(L"/x");
    user.AddHistoryFile(L"/v/new.mp4");
    EXPECT_EQ(user.GetHistoryFiles(), std::vector<std::wstring>{L"/v/new.mp4"});
    EXPECT_TRUE(BadFiles().empty());
}

// A zero-length file counts as no config, not as a bad one.
TEST_F(UserTest, AnEmptyFileIsAFreshStart) {
    fs::create_directories(dir_);
    testenv::WriteFile(Config(), "");
    User user(Dir());
    EXPECT_TRUE(user.IsUnlog());
    EXPECT_TRUE(BadFiles().empty());
}

// Values under HKLM replace the package and system names a fresh profile reports.
TEST_F(UserTest, RegistryValuesFillPackageAndSystemNames) {
    using platform::ProfileStore;
    ASSERT_TRUE(
        ProfileStore::CreateKey("HKLM\\Software\\Capvane", ProfileStore::Lifetime::Persistent));
    ASSERT_TRUE(ProfileStore::SetValue("HKLM\\Software\\Capvane", "PackageName",
                                       {ProfileStore::Value::Type::String, "capvane-debian", 0}));
    ASSERT_TRUE(ProfileStore::CreateKey("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion",
                                        ProfileStore::Lifetime::Persistent));
    ASSERT_TRUE(ProfileStore::SetValue("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion",
                                       "CurrentVersion",
                                       {ProfileStore::Value::Type::String, "6.1", 0}));
    User user(Dir());
    EXPECT_EQ(user.PackageName(), "capvane-debian");  // key named after the original file name
    EXPECT_EQ(user.SystemName(), "6.1");
    // Deletes the whole HKLM tree so later tests see the defaults again.
    ProfileStore::DeleteKey("HKLM");
}

// GetInstance always returns the same User, whose folder is the data home plus the program's
// internal name, the one the VersionInfo tests read.
TEST(UserInstance, LivesInTheDataHomeUnderTheInternalName) {
    User* user = User::GetInstance();
    ASSERT_EQ(user, User::GetInstance());
    EXPECT_EQ(user->DataDirectory(), platform::Utf8ToWide(testenv::DataHome() + "/CapvaneTests"));
    EXPECT_EQ(user->ConfigFile(), user->DataDirectory() + L"/config");
}

}  // namespace
