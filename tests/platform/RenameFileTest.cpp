// Renaming never replaces another file, by either of the two ways.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/RenameFile.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file yields an empty string because the stream fails.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RenameFileTest, MovesToAFreeNameOnlyAndKeepsBothFilesOtherwise) {
    char tmpl[] = "/tmp/capvane-rename-XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    using Move = int (*)(const std::string&, const std::string&);
    // Both ways run through the same checks by a function pointer of one signature; each fs::path
    // argument converts to std::string.
    for (Move move : {Move(&platform::RenameNoReplace), Move(&platform::MoveByLink)}) {
        std::ofstream(dir / "a.mp4") << "first";
        std::ofstream(dir / "taken.mp4") << "second";

        // A taken name gives EEXIST, and both files keep their contents.
        EXPECT_EQ(move(dir / "a.mp4", dir / "taken.mp4"), EEXIST);
        EXPECT_EQ(Read(dir / "a.mp4"), "first");
        EXPECT_EQ(Read(dir / "taken.mp4"), "second");

        EXPECT_EQ(move(dir / "a.mp4", dir / "b c.mp4"), 0);
        EXPECT_FALSE(fs::exists(dir / "a.mp4"));
        EXPECT_EQ(Read(dir / "b c.mp4"), "first");

        EXPECT_EQ(move(dir / "a.mp4", dir / "d.mp4"), ENOENT);
        EXPECT_FALSE(fs::exists(dir / "d.mp4"));
        // Both files are removed so the next way starts from the same state.
        fs::remove(dir / "b c.mp4");
        fs::remove(dir / "taken.mp4");
    }
    fs::remove_all(dir);
}

}  // namespace
