#pragma once
// A fresh temporary folder standing in for the program home, and on request for the user's
// home and runtime folder, for one test or one test process. While it lives:
//   CAPVANE_HOME     <root>/home
//   with `user`:     HOME <root>/user (so the videos folder is <root>/user/Videos),
//                    XDG_CONFIG_HOME <root>/user/.config, XDG_DATA_HOME <root>/user/.local/share
//   with `runtime`:  XDG_RUNTIME_DIR <root>/runtime (0700)
// The variables get their old values back and the folder is removed when the object goes.
// Tests that start the sound server's clients or fonts keep the user's own HOME (no `user`),
// since a fresh HOME would rebuild the font cache every time.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct TempHomeOptions {
    bool user = false;
    bool runtime = false;
};

class TempHome {
  public:
    explicit TempHome(TempHomeOptions options = {}) {
        char tmpl[] = "/tmp/capvane-test-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        std::filesystem::create_directories(Home());
        Set("CAPVANE_HOME", Home());
        if (options.user) {
            std::filesystem::create_directories(UserHome());
            Set("HOME", UserHome());
            Set("XDG_CONFIG_HOME", UserHome() + "/.config");
            Set("XDG_DATA_HOME", UserHome() + "/.local/share");
        }
        if (options.runtime) {
            std::filesystem::create_directories(RuntimeDir());
            ::chmod(RuntimeDir().c_str(), 0700);
            Set("XDG_RUNTIME_DIR", RuntimeDir());
        }
    }
    ~TempHome() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& Root() const { return root_; }
    // The program home (CAPVANE_HOME) and a file in it.
    std::string Home() const { return root_ + "/home"; }
    std::string HomeFile(const std::string& name) const { return Home() + "/" + name; }
    std::string UserHome() const { return root_ + "/user"; }
    std::string DataHome() const { return UserHome() + "/.local/share"; }
    std::string RuntimeDir() const { return root_ + "/runtime"; }
    // Where recordings go by default (with `user`).
    std::string SaveFolder() const { return UserHome() + "/Videos/录屏文件"; }

  private:
    void Set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }

    std::string root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A test with its own TempHome (options as the fixture's constructor gives them); root_, home_
// and saveFolder_ name its root folder, the program home and the default recordings folder.
class TempHomeTest : public testing::Test {
  protected:
    explicit TempHomeTest(TempHomeOptions options = {.user = true}) : options_(options) {}
    void SetUp() override {
        temp_.emplace(options_);
        root_ = temp_->Root();
        home_ = temp_->Home();
        saveFolder_ = temp_->SaveFolder();
    }
    void TearDown() override { temp_.reset(); }
    std::string File(const std::string& name) const { return temp_->HomeFile(name); }

    TempHomeOptions options_;
    std::optional<TempHome> temp_;
    std::string root_, home_, saveFolder_;
};

// A whole file's bytes ("" when missing), and a file written whole (its folders made).
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
inline void WriteFile(const std::string& path, const std::string& contents) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary) << contents;
}

}  // namespace testsupport
