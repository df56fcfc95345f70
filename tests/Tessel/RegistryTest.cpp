/*
 * Drives the Registry wrapper against platform::ProfileStore, whose roots "HKLM" and "HKCU" stand
 * for HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER. Open answers with status codes such as kSuccess or
 * kFileNotFound, while CreateKey, Write, Read and the delete calls answer 1 on success and 0 on
 * failure. A key created through Registry goes to the volatile store unless the persistent store
 * already holds it. The fixture deletes both roots after each test, so no key or value carries
 * over to the next test in the same process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "Tessel/Registry.h"
#include "TestEnvironment.h"
#include "platform/ProfileStore.h"

namespace {

using platform::ProfileStore;

// Deleting the two whole roots clears every key and value a test made in either store, so tests do
// not depend on their order.
class RegistryTest : public testing::Test {
  protected:
    void TearDown() override {
        ProfileStore::DeleteKey("HKLM");
        ProfileStore::DeleteKey("HKCU");
    }
};

// Open on a path that was never created gives kFileNotFound, not a failure count. After CreateKey
// and Write, a second Registry object opening the same path reads the value back, so values
// outlive the writer's Close.
TEST_F(RegistryTest, AMissingKeyIsNotFoundUntilCreated) {
    Registry reg(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.Open(L"SOFTWARE\\RCUSERGUIDE"), Registry::kFileNotFound);
    EXPECT_EQ(reg.KeyName(), "HKLM");
    ASSERT_EQ(reg.CreateKey(L"SOFTWARE\\RCUSERGUIDE"), 1);
    EXPECT_EQ(reg.Write(L"text", L"3"), 1);
    reg.Close();

    Registry again(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(again.Open(L"SOFTWARE\\RCUSERGUIDE"), Registry::kSuccess);
    wchar_t buffer[Registry::kDefaultBufferChars];
    ASSERT_EQ(again.Read(L"text", buffer), 1);
    EXPECT_STREQ(buffer, L"3");
    // The other root is a different tree.
    Registry user(HKEY_CURRENT_USER);
    EXPECT_EQ(user.Open(L"SOFTWARE\\RCUSERGUIDE"), Registry::kFileNotFound);
}

// Path segments and value names are matched without regard to case: the key is written in one
// casing and read back in another. The empty value name addresses the key's default value.
TEST_F(RegistryTest, NamesIgnoreCase) {
    Registry writer(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(writer.CreateKey(L"SoftWare\\Microsoft\\Windows NT\\CurrentVersion\\screenruserid"),
              1);
    ASSERT_EQ(writer.Write(L"", L"user-42"), 1);  // the key's default value
    ASSERT_EQ(writer.Write(L"Count", 7), 1);

    Registry reader(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(reader.Open(L"Software\\microsoft\\WINDOWS NT\\CurrentVersion\\ScreenRUserId"),
              Registry::kSuccess);
    std::wstring text;
    ASSERT_EQ(reader.Read(L"", text), 1);
    EXPECT_EQ(text, L"user-42");
    int count = 0;
    ASSERT_EQ(reader.Read(L"COUNT", &count), 1);
    EXPECT_EQ(count, 7);
    // A parent of an existing key exists too.
    Registry parent(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(parent.Open(L"software\\microsoft"), Registry::kSuccess);
}

// Each value keeps the type it was written with. 4000000000 fits an unsigned long. A number read
// as text, text read as a number, or a value that is absent all give 0.
TEST_F(RegistryTest, ValuesAreTyped) {
    Registry reg(HKEY_CURRENT_USER);
    ASSERT_EQ(reg.CreateKey(L"Software\\Capvane"), 1);
    ASSERT_EQ(reg.Write(L"number", static_cast<unsigned long>(4000000000u)), 1);
    ASSERT_EQ(reg.Write(L"text", L"hello"), 1);
    ASSERT_EQ(reg.Write(L"negative", -5), 1);

    unsigned long number = 0;
    EXPECT_EQ(reg.Read(L"number", &number), 1);
    EXPECT_EQ(number, 4000000000ul);
    int negative = 0;
    EXPECT_EQ(reg.Read(L"negative", &negative), 1);
    EXPECT_EQ(negative, -5);
    std::uint32_t raw = 0;
    // The -5 read into a std::uint32_t comes back as 2^32 - 5 = 0xFFFFFFFB, the same 32 bits with
    // no conversion.
    EXPECT_EQ(reg.Read(L"negative", &raw), 1);
    EXPECT_EQ(raw, 0xFFFFFFFBu);

    std::wstring text;
    EXPECT_EQ(reg.Read(L"number", text), 0);  // a number is not a string
    int wrong = 0;
    EXPECT_EQ(reg.Read(L"text", &wrong), 0);  // nor a string a number
    EXPECT_EQ(reg.Read(L"absent", text), 0);
}

// The fixed buffer holds 99 characters plus the terminator. A 100-character string gives 0 and
// leaves the buffer untouched, so buffer[0] is still '?'. The std::wstring overload has no such
// limit.
TEST_F(RegistryTest, StringsLongerThanTheBufferFail) {
    Registry reg(HKEY_CURRENT_USER);
    ASSERT_EQ(reg.CreateKey(L"Software\\Capvane"), 1);
    const std::wstring fits(99, L'a'), tooLong(100, L'b');
    ASSERT_EQ(reg.Write(L"fits", fits.c_str()), 1);
    ASSERT_EQ(reg.Write(L"long", tooLong.c_str()), 1);
    wchar_t buffer[Registry::kDefaultBufferChars];
    buffer[0] = L'?';
    EXPECT_EQ(reg.Read(L"long", buffer), 0);
    EXPECT_EQ(buffer[0], L'?');
    EXPECT_EQ(reg.Read(L"fits", buffer), 1);
    EXPECT_EQ(std::wstring(buffer), fits);
    std::wstring any;
    EXPECT_EQ(reg.Read(L"long", any), 1);
    EXPECT_EQ(any, tooLong);
}

// DeleteValue matches names without regard to case, so "A" removes "a". A second delete gives 0
// because the value is gone.
TEST_F(RegistryTest, DeletingValues) {
    Registry reg(HKEY_CURRENT_USER);
    ASSERT_EQ(reg.CreateKey(L"Software\\Capvane"), 1);
    ASSERT_EQ(reg.Write(L"a", L"1"), 1);
    EXPECT_EQ(reg.DeleteValue(L"A"), 1);
    EXPECT_EQ(reg.DeleteValue(L"a"), 0);
    std::wstring text;
    EXPECT_EQ(reg.Read(L"a", text), 0);

    // DeleteKey removes a value directly under the given root.
    ASSERT_TRUE(ProfileStore::CreateKey("HKCU", ProfileStore::Lifetime::Persistent));
    ASSERT_TRUE(ProfileStore::SetValue("HKCU", "top", {ProfileStore::Value::Type::String, "x", 0}));
    // Here "top" is a value set straight on the HKCU root through ProfileStore, and DeleteKey with
    // that root and name removes it.
    EXPECT_EQ(reg.DeleteKey(HKEY_CURRENT_USER, L"top"), 1);
    EXPECT_FALSE(ProfileStore::GetValue("HKCU", "top"));
}

// rfind(prefix, 0) == 0 is a starts-with test. It shows the volatile store file lies under the
// runtime folder, and the permission bits must be exactly 0600.
TEST_F(RegistryTest, CreatedKeysAreVolatilePersistentOnesStay) {
    Registry reg(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(reg.CreateKey(L"SOFTWARE\\RCUSERGUIDE"), 1);
    EXPECT_EQ(ProfileStore::FindKey("HKLM\\SOFTWARE\\RCUSERGUIDE"),
              ProfileStore::Lifetime::Volatile);
    // The volatile store lives under the runtime folder, private to the user.
    const std::string volatileFile = ProfileStore::VolatileFile();
    EXPECT_EQ(volatileFile.rfind(testenv::RuntimeDir(), 0), 0u) << volatileFile;
    struct stat st {};
    ASSERT_EQ(::stat(volatileFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A key that already exists in the persistent store is opened there, not duplicated.
    ASSERT_TRUE(
        ProfileStore::CreateKey("HKLM\\Software\\Capvane", ProfileStore::Lifetime::Persistent));
    // The key already exists in the persistent store under another casing. CreateKey opens that
    // key, the write lands in profile.reg under the home folder, and searching the file text
    // confirms the new value is there.
    Registry persistent(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(persistent.CreateKey(L"software\\capvane"), 1);
    ASSERT_EQ(persistent.Write(L"PackageName", L"capvane-deb"), 1);
    EXPECT_EQ(ProfileStore::FindKey("HKLM\\Software\\Capvane"), ProfileStore::Lifetime::Persistent);
    EXPECT_EQ(ProfileStore::PersistentFile(), testenv::Home() + "/profile.reg");
    EXPECT_NE(testenv::ReadFile(ProfileStore::PersistentFile()).find("capvane-deb"),
              std::string::npos);
}

// SaveKey writes the key and its Child subkey to a file. The value holding a newline, quotes and a
// backslash must come back unchanged after RestoreKey, and the overwritten "changed" text must be
// replaced by the saved one.
TEST_F(RegistryTest, SaveAndRestoreAKey) {
    Registry reg(HKEY_CURRENT_USER);
    ASSERT_EQ(reg.CreateKey(L"Software\\Saved"), 1);
    ASSERT_EQ(reg.Write(L"name", L"line\nwith \"quotes\" and \\"), 1);
    ASSERT_EQ(reg.Write(L"n", 3), 1);
    Registry sub(HKEY_CURRENT_USER);
    ASSERT_EQ(sub.CreateKey(L"Software\\Saved\\Child"), 1);
    ASSERT_EQ(sub.Write(L"deep", L"yes"), 1);

    const std::string file = testenv::Root() + "/saved.reg";
    ASSERT_EQ(reg.SaveKey(std::wstring(file.begin(), file.end()).c_str()), 1);
    ASSERT_EQ(reg.Write(L"name", L"changed"), 1);
    ASSERT_EQ(reg.RestoreKey(std::wstring(file.begin(), file.end()).c_str()), 1);

    std::wstring text;
    ASSERT_EQ(reg.Read(L"name", text), 1);
    EXPECT_EQ(text, L"line\nwith \"quotes\" and \\");
    Registry child(HKEY_CURRENT_USER);
    ASSERT_EQ(child.Open(L"Software\\Saved\\Child"), Registry::kSuccess);
    ASSERT_EQ(child.Read(L"deep", text), 1);
    EXPECT_EQ(text, L"yes");
}

// Four threads each open their own Registry and write 10 values with distinct names to one shared
// key. All 40 must be readable afterwards, so concurrent writes must not overwrite each other in
// the store. A thread whose Open fails stops early, and that shows up as missing values below.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    ASSERT_TRUE(
        ProfileStore::CreateKey("HKCU\\Software\\Many", ProfileStore::Lifetime::Persistent));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i) {
                Registry reg(HKEY_CURRENT_USER);
                if (reg.Open(L"Software\\Many") != Registry::kSuccess) return;
                reg.Write((L"v" + std::to_wstring(t) + L"_" + std::to_wstring(i)).c_str(), i);
            }
        });
    }
    for (auto& th : threads) th.join();
    Registry reg(HKEY_CURRENT_USER);
    ASSERT_EQ(reg.Open(L"Software\\Many"), Registry::kSuccess);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            int value = -1;
            EXPECT_EQ(
                reg.Read((L"v" + std::to_wstring(t) + L"_" + std::to_wstring(i)).c_str(), &value),
                1);
            EXPECT_EQ(value, i);
        }
    }
}

// The two appended lines are an unterminated quoted string and a number entry with non-numeric
// text. The value written before them must still be read, so a bad line is skipped without losing
// the rest of the file.
TEST_F(RegistryTest, ADamagedLineDoesNotLoseTheRest) {
    ASSERT_TRUE(
        ProfileStore::CreateKey("HKCU\\Software\\Damaged", ProfileStore::Lifetime::Persistent));
    ASSERT_TRUE(ProfileStore::SetValue("HKCU\\Software\\Damaged", "good",
                                       {ProfileStore::Value::Type::String, "kept", 0}));
    std::string text = testenv::ReadFile(ProfileStore::PersistentFile());
    text += "sz \"broken\n num \"n\" notanumber\n";
    testenv::WriteFile(ProfileStore::PersistentFile(), text);
    auto value = ProfileStore::GetValue("HKCU\\Software\\Damaged", "good");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text, "kept");
}

}  // namespace
