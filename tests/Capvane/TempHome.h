/*
 * Gives each test a fresh folder under /tmp and points CAPVANE_HOME, HOME and XDG_CONFIG_HOME
 * inside it, then removes the whole tree at TearDown. HomeFile, Slurp and Put reach files there.
 */
#pragma once
// A fresh program home (and user home, so the videos folder is inside it) for one test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempHome : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/capvane-core-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        ::setenv("CAPVANE_HOME", (root_ + "/home").c_str(), 1);
        ::setenv("HOME", (root_ + "/user").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ + "/user/.config").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::string HomeFile(const std::string& name) const { return root_ + "/home/" + name; }
    // Returns the whole file as bytes; a file that cannot be opened reads as empty.
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Put(const std::string& path, const std::string& text) {
        // Any missing folders on the way are made first.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string root_;
};
