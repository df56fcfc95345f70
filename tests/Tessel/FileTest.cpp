/*
 * Checks File's static path splitters against a table of paths, then its held-path operations,
 * sizes, existence checks and file counts on real files it creates under testenv::Root(), the
 * mapping from FileType to extension text, and the desktop calls. The desktop calls go through
 * whatever tessel::SetDesktopHooks installed. That test first runs with no hooks, then installs a
 * local hooks object whose lambdas record what they receive. It resets the hooks to null at the
 * end, so later tests never reach this test's locals.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Tessel/DesktopHooks.h"
#include "Tessel/File.h"
#include "TestEnvironment.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

namespace fs = std::filesystem;

// Expected pieces of one path. An empty directory means the path has no separator.
struct PathCase {
    std::wstring path, name, basename, extension, directory;
};

class FilePaths : public testing::TestWithParam<PathCase> {};

TEST_P(FilePaths, SplitAtTheLastSeparatorAndDot) {
    const PathCase& c = GetParam();
    EXPECT_EQ(File::Name(c.path), c.name);
    EXPECT_EQ(File::Basename(c.path), c.basename);
    EXPECT_EQ(File::Extension(c.path), c.extension);
    EXPECT_EQ(File::Directory(c.path), c.directory);
}

// The rows show the splitting rules. The extension is taken after the last dot even when that dot
// is in a directory: "/a.b/file" gives "b/file". The extension is lower-cased, and a name with no
// dot gives the whole name lower-cased. The basename drops only the last dot, so "archive.tar.gz"
// gives "archive.tar". Non-ASCII names split the same way.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilePaths,
    testing::Values(PathCase{L"/dir/name.ext", L"name.ext", L"name", L"ext", L"/dir"},
                    PathCase{L"/a.b/file", L"file", L"file", L"b/file", L"/a.b"},
                    PathCase{L"/dir/NAME.MP4", L"NAME.MP4", L"NAME", L"mp4", L"/dir"},
                    PathCase{L"bare.txt", L"bare.txt", L"bare", L"txt", L""},
                    PathCase{L"NoDot", L"NoDot", L"NoDot", L"nodot", L""},
                    PathCase{L"/v/录屏.MKV", L"录屏.MKV", L"录屏", L"mkv", L"/v"},
                    PathCase{L"/dir/archive.tar.gz", L"archive.tar.gz", L"archive.tar", L"gz",
                             L"/dir"}));

// An empty path maps to the program folder. The test binary's name comes back with no extension.
// The temp path ends with a slash.
TEST(File, DirectoryOfNothingIsTheProgramFolder) {
    EXPECT_EQ(File::Directory(L""), platform::Utf8ToWide(platform::ProgramDir()));
    EXPECT_EQ(File::Name(File::FullPath()), L"Tessel_tests");
    const std::wstring temp = File::TempPath();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), L'/');
}

// Rename swaps only the name part of the held path: "/some/where" is kept and nothing on disk is
// needed. A copy carries the renamed path.
TEST(File, RenameChangesOnlyTheHeldPath) {
    File f(L"/some/where/old.txt");
    f.Rename(L"new.txt");
    EXPECT_EQ(f.Path(), L"/some/where/new.txt");
    EXPECT_EQ(f.Name(), L"new.txt");
    File copy(f);
    EXPECT_EQ(copy.Path(), f.Path());
}

TEST(File, SizesExistenceAndFolders) {
    const std::string root = testenv::Root() + "/files";
    const std::wstring deep = platform::Utf8ToWide(root + "/a/b/c");
    EXPECT_FALSE(File::Exist(deep));
    // CreateDeepDirectory makes every missing level whether or not the path ends in a slash, and
    // returns true again when the folder already exists.
    EXPECT_TRUE(File::CreateDeepDirectory(deep + L"/"));
    EXPECT_TRUE(File::Exist(deep));
    EXPECT_TRUE(File::CreateDeepDirectory(deep));

    // An empty file, an upper-case extension and a directory named like a video let the counts
    // below show what a pattern matches.
    testenv::WriteFile(root + "/a/one.mp4", "12345");
    testenv::WriteFile(root + "/a/two.MP4", "");
    testenv::WriteFile(root + "/a/three.mkv", "x");
    fs::create_directories(root + "/a/dir.mp4");
    EXPECT_EQ(File::BytesSize(platform::Utf8ToWide(root + "/a/one.mp4")), 5);
    EXPECT_EQ(File(platform::Utf8ToWide(root + "/a/two.MP4")).BytesSize(), 0);
    // A missing file gives -1, not 0, so it stays distinct from the empty two.MP4 just above.
    EXPECT_EQ(File::BytesSize(L"/nonexistent/capvane"), -1);

    // Folder a holds b and dir.mp4 (directories) plus one.mp4, two.MP4 and three.mkv. "*.mp4"
    // counts 1, so two.MP4 and dir.mp4 are not matched. "*" counts 3, so directories are skipped.
    // A pattern with no match gives -1, like a missing folder.
    EXPECT_EQ(File::CountFileInDir(platform::Utf8ToWide(root + "/a/*.mp4")), 1);
    EXPECT_EQ(File::CountFileInDir(platform::Utf8ToWide(root + "/a/*")), 3);
    EXPECT_EQ(File::CountFileInDir(platform::Utf8ToWide(root + "/a/*.avi")), -1);
    EXPECT_EQ(File::CountFileInDir(L"/nonexistent/capvane/*"), -1);
}

struct TypeCase {
    File::FileType type;
    std::wstring text;
};
class FileTypes : public testing::TestWithParam<TypeCase> {};
TEST_P(FileTypes, HaveTheirExtensionText) {
    EXPECT_EQ(File::FileTypeToString(GetParam().type), GetParam().text);
}
// NONE and a value outside the named members (25) both give empty text.
INSTANTIATE_TEST_SUITE_P(Cases, FileTypes,
                         testing::Values(TypeCase{File::PDF, L"pdf"}, TypeCase{File::DOCX, L"docx"},
                                         TypeCase{File::TXT, L"txt"}, TypeCase{File::PNG, L"png"},
                                         TypeCase{File::EXIF, L"exif"}, TypeCase{File::EMF, L"emf"},
                                         TypeCase{File::NONE, L""},
                                         TypeCase{static_cast<File::FileType>(25), L""}));

TEST(File, DesktopOperationsGoThroughTheInstalledHooks) {
    // With no hooks installed, each desktop call fails quietly: 0 from the opener, false from the
    // folder call, and empty strings from the dialogs.
    tessel::SetDesktopHooks(nullptr);
    EXPECT_EQ(File::OpenFileBySystem("/tmp"), 0);
    EXPECT_FALSE(File::OpenDirAndSelectFile("/tmp/x"));
    EXPECT_EQ(File::ChooseDirectory(0), L"");
    EXPECT_EQ(File::SelectMultiFiles(0, L"", L"All\0*\0", 0), L"");

    std::string opened, shown;
    std::vector<tessel::FileFilter> seenFilters;
    int seenIndex = -1;
    tessel::DesktopHooks hooks;
    // The fake hooks keep the path they were given and report success, so the checks below can
    // compare it.
    hooks.openWithSystem = [&](const std::string& p, tessel::DesktopFailed) {
        return opened = p, true;
    };
    hooks.showInFolder = [&](const std::string& p, tessel::DesktopFailed) {
        return shown = p, true;
    };
    // Answering only for owner 7 shows that the owner handle reaches the hook unchanged.
    hooks.chooseDirectory = [](platform::WindowHandle owner) {
        return owner == 7 ? std::wstring(L"/chosen") : std::wstring();
    };
    hooks.selectFiles = [&](platform::WindowHandle, const std::vector<tessel::FileFilter>& filters,
                            int index) {
        seenFilters = filters;
        seenIndex = index;
        return std::vector<std::wstring>{L"/v/a.mp4", L"/v/b.mp4"};
    };
    tessel::SetDesktopHooks(&hooks);
    // Success from the opener is a value above 32. The byte 0xE9 followed by '.' is not valid
    // UTF-8, yet the hook still gets the path bytes unchanged.
    EXPECT_GT(File::OpenFileBySystem("/v/a\xe9.mp4"), 32);
    EXPECT_EQ(opened, "/v/a\xe9.mp4");  // the bytes as they are
    EXPECT_TRUE(File::OpenDirAndSelectFile("/v/b.mp4"));
    EXPECT_EQ(shown, "/v/b.mp4");
    EXPECT_EQ(File::ChooseDirectory(7), L"/chosen");
    // The filter is NUL-separated description/pattern pairs ending in a double NUL; the test
    // expects it split into two FileFilter pairs. The title never reaches the hook, and the filter
    // index passes through as given. The chosen paths come back joined, each followed by a
    // newline.
    const wchar_t filter[] = L"Videos\0*.mp4;*.mkv\0All\0*\0";
    EXPECT_EQ(File::SelectMultiFiles(3, L"ignored", filter, 2), L"/v/a.mp4\n/v/b.mp4\n");
    ASSERT_EQ(seenFilters.size(), 2u);
    EXPECT_EQ(seenFilters[0], (tessel::FileFilter{L"Videos", L"*.mp4;*.mkv"}));
    EXPECT_EQ(seenFilters[1], (tessel::FileFilter{L"All", L"*"}));
    EXPECT_EQ(seenIndex, 2);
    // Clears the pointer to this test's local hooks before they go out of scope.
    tessel::SetDesktopHooks(nullptr);
}

}  // namespace
