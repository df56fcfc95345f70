#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Fifo.h"

namespace {

namespace fs = std::filesystem;

class FifoTest : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/capvane-fifo-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        folder_ = root_ + "/capvane-1";
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string root_;
    std::string folder_;
};

TEST_F(FifoTest, CreatesAPrivateFifoAndRemovesIt) {
    {
        platform::Fifo fifo;
        ASSERT_EQ(fifo.Create(folder_), 0);
        EXPECT_EQ(fifo.Path(), folder_ + "/Mypipe");
        struct stat st {};
        ASSERT_EQ(::lstat(folder_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::lstat(fifo.Path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, ::getuid());
    }
    EXPECT_FALSE(fs::exists(folder_));
}

// What a killed program left behind goes at the next start; what a living one uses stays.
TEST_F(FifoTest, SweepRemovesTheFoldersOfProcessesThatAreGone) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // its pid now names nobody
    const std::string gone = std::to_string(child);
    const std::string alive = std::to_string(::getppid());
    const struct {
        std::string name;
        bool fifo;
        bool stays;
    } cases[] = {{"capvane-" + gone, true, false},
                 {"capvane-" + gone + "-camera", true, false},
                 {"capvane-" + alive, true, true},
                 {"capvane-" + std::to_string(::getpid()), true, true},
                 {"capvane-" + gone + "x", true, true},    // not a folder of ours by name
                 {"capvane-runtime-" + gone, true, true},  // nor this
                 {"capvane-" + gone + "-9", false, true}};
    for (const auto& c : cases) {
        const std::string folder = root_ + "/" + c.name;
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << c.name;
        if (c.fifo) ASSERT_EQ(::mkfifo((folder + "/Mypipe").c_str(), 0600), 0) << c.name;
    }
    EXPECT_EQ(platform::Fifo::SweepLeftovers(root_), 2);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(root_ + "/" + c.name), c.stays) << c.name;
}

TEST_F(FifoTest, DefaultPathIsInTheProcessFolder) {
    EXPECT_EQ(fs::path(platform::Fifo::DefaultPath()).filename(), "Mypipe");
}

TEST_F(FifoTest, RefusesAFolderThatIsNotPrivate) {
    ASSERT_EQ(::mkdir(folder_.c_str(), 0755), 0);
    platform::Fifo fifo;
    EXPECT_EQ(fifo.Create(folder_), EPERM);
    ASSERT_EQ(::rmdir(folder_.c_str()), 0);
    ASSERT_EQ(::symlink(root_.c_str(), folder_.c_str()), 0);
    EXPECT_EQ(fifo.Create(folder_), EPERM);
    EXPECT_FALSE(fifo.IsCreated());
}

TEST_F(FifoTest, ReplacesAStaleEntryInItsOwnFolder) {
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    ASSERT_EQ(::symlink("/etc/passwd", (folder_ + "/Mypipe").c_str()), 0);
    platform::Fifo fifo;
    ASSERT_EQ(fifo.Create(folder_), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(FifoTest, OpenWithoutReaderEndsInsteadOfHanging) {
    platform::Fifo fifo;
    ASSERT_EQ(fifo.Create(folder_), 0);
    EXPECT_EQ(fifo.OpenWriter(100), ETIMEDOUT);
    int checks = 0;
    EXPECT_EQ(fifo.OpenWriter(60000, [&] { return ++checks < 3; }), ECANCELED);
    EXPECT_EQ(checks, 3);
    EXPECT_FALSE(fifo.IsOpen());
}

// Both ways of writing: a copy of the bytes, or the pages lent.
int Put(platform::Fifo& fifo, bool lend, const void* data, size_t size, int timeoutMs,
        size_t* written) {
    return lend ? fifo.Lend(data, size, timeoutMs, written)
                : fifo.Write(data, size, timeoutMs, written);
}

TEST_F(FifoTest, DataReachesTheReaderAndAGoneReaderIsEpipe) {
    for (const bool lend : {false, true}) {
        SCOPED_TRACE(lend ? "lent" : "copied");
        platform::Fifo fifo;
        ASSERT_EQ(fifo.Create(folder_), 0);
        EXPECT_EQ(fifo.Capacity(), 0u);
        // The reader opens blocking, as the recorder does; it returns once our end is open.
        std::atomic<int> readerFd{-1};
        std::thread reader([&] { readerFd = ::open(fifo.Path().c_str(), O_RDONLY | O_CLOEXEC); });
        ASSERT_EQ(fifo.OpenWriter(10000), 0);
        reader.join();
        ASSERT_GE(readerFd.load(), 0);
        EXPECT_GE(fifo.Capacity(), 64u * 1024);

        size_t written = 0;
        ASSERT_EQ(Put(fifo, lend, "abcd", 4, 1000, &written), 0);
        EXPECT_EQ(written, 4u);
        char buf[8] = {};
        ASSERT_EQ(::read(readerFd, buf, sizeof buf), 4);
        EXPECT_EQ(std::string(buf, 4), "abcd");

        // No SIGPIPE ends the test program.
        ::close(readerFd);
        EXPECT_EQ(Put(fifo, lend, "more", 4, 1000, &written), EPIPE);
        EXPECT_EQ(written, 0u);
    }
}

TEST_F(FifoTest, FullPipeTimesOutWithAShortWrite) {
    for (const bool lend : {false, true}) {
        SCOPED_TRACE(lend ? "lent" : "copied");
        platform::Fifo fifo;
        ASSERT_EQ(fifo.Create(folder_), 0);
        int readerFd = ::open(fifo.Path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(readerFd, 0);
        ASSERT_EQ(fifo.OpenWriter(1000), 0);
        std::string block(4 << 20, 'x');
        size_t written = 0;
        EXPECT_EQ(Put(fifo, lend, block.data(), block.size(), 50, &written), EAGAIN);
        EXPECT_GT(written, 0u);
        EXPECT_LE(written, fifo.Capacity());
        ::close(readerFd);
    }
}

// Lent pages are the pipe's until they are read: the reader gets the bytes as they were lent even
// when the lender has unmapped them meanwhile (what a picture buffer that goes away relies on).
TEST_F(FifoTest, LentPagesKeepTheirBytesAfterTheLenderLetsThemGo) {
    platform::Fifo fifo;
    ASSERT_EQ(fifo.Create(folder_), 0);
    int readerFd = ::open(fifo.Path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(readerFd, 0);
    ASSERT_EQ(fifo.OpenWriter(1000), 0);
    const size_t size = 64 * 1024;
    void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    std::memset(pages, 'p', size);
    size_t written = 0;
    ASSERT_EQ(fifo.Lend(pages, size, 1000, &written), 0);
    ::munmap(pages, size);
    // Whatever takes the same addresses now does not change what is in the pipe.
    void* again = ::mmap(pages, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(again, MAP_FAILED);
    std::memset(again, 'q', size);
    std::string got(size, '\0');
    size_t read = 0;
    while (read < size) {
        const ssize_t n = ::read(readerFd, got.data() + read, size - read);
        ASSERT_GT(n, 0);
        read += static_cast<size_t>(n);
    }
    EXPECT_EQ(got, std::string(size, 'p'));
    ::munmap(again, size);
    ::close(readerFd);
}

// Our reading end opens at once and lets a writer that waits in its own open() go on; before any
// writer there is nothing yet (not an end), after its data its close is the end.
TEST_F(FifoTest, ReadingEndReleasesAWaitingWriter) {
    platform::Fifo fifo;
    ASSERT_EQ(fifo.Create(folder_, "gate"), 0);
    EXPECT_EQ(fifo.Path(), folder_ + "/gate");
    std::atomic<bool> opened{false};
    std::thread writer([&opened, path = fifo.Path()] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        opened = true;
        (void)!::write(fd, "data", 4);
        ::close(fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(opened) << "a writer waits for a reader";
    ASSERT_EQ(fifo.OpenReader(), 0);
    std::string got;
    char buf[16];
    long n;
    while ((n = fifo.Read(buf, sizeof buf, 5000)) > 0) got.append(buf, static_cast<size_t>(n));
    writer.join();
    EXPECT_TRUE(opened);
    EXPECT_EQ(got, "data");
    EXPECT_EQ(n, platform::Fifo::kEnd);

    platform::Fifo idle;
    ASSERT_EQ(idle.Create(folder_, "idle"), 0);
    ASSERT_EQ(idle.OpenReader(), 0);
    EXPECT_EQ(idle.Read(buf, sizeof buf, 30), platform::Fifo::kNothingYet);
}

}  // namespace
