/*
 * Checks the platform path helpers against the environment variables they read. ScopedEnv sets or
 * unsets one variable and restores it when it leaves scope; several in one scope unwind in
 * reverse, so each restores what the one before it saw. PathsTest gives each test a fresh mkdtemp
 * folder and removes it afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Paths.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied at once, since the pointer from getenv may not survive a later
        // setenv.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept; the callers here pass string literals.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

class PathsTest : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/capvane-paths-XXXXXX";
        root_ = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string root_;
};

// CAPVANE_HOME is used first, with its trailing slash dropped, and the folder is created. Without
// it, the home is Capvane under XDG_CONFIG_HOME, made with mode 0700, and without that under
// HOME/.config. SettingsFile is named after the test program.
TEST_F(PathsTest, ProgramHomeFollowsTheEnvironment) {
    {
        ScopedEnv home("CAPVANE_HOME", (root_ + "/home/").c_str());
        EXPECT_EQ(platform::ProgramHome(), root_ + "/home");
        EXPECT_TRUE(fs::is_directory(root_ + "/home"));
        EXPECT_EQ(platform::ProgramHomeFile("LogRun.txt"), root_ + "/home/LogRun.txt");
        EXPECT_EQ(platform::SettingsFile(), root_ + "/home/platform_tests.ini");
    }
    ScopedEnv noHome("CAPVANE_HOME", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", (root_ + "/cfg").c_str());
    EXPECT_EQ(platform::ProgramHome(), root_ + "/cfg/Capvane");
    struct stat st {};
    ASSERT_EQ(::stat((root_ + "/cfg/Capvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    ScopedEnv user("HOME", root_.c_str());
    EXPECT_EQ(platform::ProgramHome(), root_ + "/.config/Capvane");
}

// TempDir is TMPDIR with a slash added, or /tmp/ when that folder is missing. Without
// XDG_RUNTIME_DIR, the runtime folder is made under TempDir, named by uid and open to the owner
// only.
TEST_F(PathsTest, TempAndRuntimeFolders) {
    {
        ScopedEnv tmp("TMPDIR", root_.c_str());
        EXPECT_EQ(platform::TempDir(), root_ + "/");
    }
    {
        ScopedEnv tmp("TMPDIR", (root_ + "/missing").c_str());
        EXPECT_EQ(platform::TempDir(), "/tmp/");
    }
    ScopedEnv tmp("TMPDIR", root_.c_str());
    ScopedEnv rt("XDG_RUNTIME_DIR", nullptr);
    const std::string runtime = platform::RuntimeDir();
    EXPECT_EQ(runtime, root_ + "/capvane-runtime-" + std::to_string(::getuid()));
    EXPECT_EQ(fs::status(runtime).permissions() & fs::perms::all, fs::perms::owner_all);
    // A folder that others can write is not ours to use.
    ::chmod(runtime.c_str(), 0777);
    EXPECT_EQ(platform::RuntimeDir(), "");
    ScopedEnv rt2("XDG_RUNTIME_DIR", root_.c_str());
    EXPECT_EQ(platform::ProcessRuntimeDir(), root_ + "/capvane-" + std::to_string(::getpid()));
}

// The user-dirs file is read from HOME/.config when XDG_CONFIG_HOME is unset, and $HOME in it is
// expanded; with no such file, the videos folder is HOME/Videos.
TEST_F(PathsTest, FindsProgramsOnPathAndUserFolders) {
    EXPECT_EQ(platform::FindInPath("sh").front(), '/');
    EXPECT_EQ(platform::FindInPath("no-such-program-here"), "");
    EXPECT_FALSE(platform::ProgramFile().empty());
    EXPECT_EQ(platform::ProgramName(), "platform_tests");

    ScopedEnv user("HOME", root_.c_str());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(platform::VideosDir(), root_ + "/Videos");
    fs::create_directories(root_ + "/.config");
    FILE* f = std::fopen((root_ + "/.config/user-dirs.dirs").c_str(), "w");
    std::fputs("# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n", f);
    std::fclose(f);
    EXPECT_EQ(platform::VideosDir(), root_ + "/Filme");
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(platform::DataHome(), root_ + "/.local/share");
    ScopedEnv display("DISPLAY", nullptr);
    EXPECT_EQ(platform::X11Display(), ":0");
}

}  // namespace
