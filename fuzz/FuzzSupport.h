#pragma once
// What the fuzz targets share: a private scratch folder for the readers that take files, and a
// check that turns a broken promise into a crash libFuzzer keeps as a finding.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzzsupport {

// Stops the run with the message; libFuzzer saves the input that led here.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}

// Check(a == b) that shows both sides, with bytes outside printable ASCII as \xNN.
inline void CheckEqual(std::string_view actual, std::string_view expected, const char* what) {
    if (actual == expected) return;
    auto show = [](std::string_view text) {
        std::string out;
        for (unsigned char c : text) {
            char hex[8];
            std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
            out += hex;
        }
        return out;
    };
    std::fprintf(stderr, "got:      \"%s\"\nexpected: \"%s\"\n", show(actual).c_str(),
                 show(expected).c_str());
    Fail(what);
}

// A folder of this process, made at first use and removed when the process ends; it is also
// the program home, so nothing a target does reaches the user's own files.
inline const std::string& Scratch() {
    // Never freed: the clean-up at exit still needs it after static objects are gone.
    static const std::string* folder = [] {
        char pattern[] = "/tmp/capvane-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) Fail("no scratch folder");
        auto* path = new std::string(made);
        ::setenv("CAPVANE_HOME", (*path + "/home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (*path + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (*path + "/runtime").c_str(), 1);
        std::filesystem::create_directories(*path + "/home");
        std::filesystem::create_directories(*path + "/runtime");
        std::filesystem::permissions(*path + "/runtime", std::filesystem::perms::owner_all);
        std::atexit([] { std::filesystem::remove_all(Scratch()); });
        return path;
    }();
    return *folder;
}

inline void WriteFile(const std::string& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) Fail("cannot write the scratch file");
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits the input into the pieces a target needs: Next() takes text up to the next NUL byte.
class Pieces {
  public:
    Pieces(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    std::string_view Next() {
        const std::size_t end = rest_.find('\0');
        const std::string_view piece = rest_.substr(0, end);
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
        return piece;
    }
    std::string_view Rest() const { return rest_; }
    bool Empty() const { return rest_.empty(); }

  private:
    std::string_view rest_;
};

}  // namespace fuzzsupport
