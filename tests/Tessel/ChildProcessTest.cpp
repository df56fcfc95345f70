/*
 * Runs shell commands through CreateProcessWithReturnedData and CreateHiddenWindowProcess,
 * checking captured output, output larger than a pipe holds, missing programs, the hidden
 * variant's return value and writing its output to a file descriptor.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "Tessel/ChildProcess.h"
#include "TestEnvironment.h"

namespace {

TEST(ChildProcess, ReturnsWhatTheChildWrote) {
    EXPECT_EQ(CreateProcessWithReturnedData(L"echo \"hello world\""), L"hello world\n");
    // Output written to stderr is expected in the same returned text as stdout.
    EXPECT_EQ(CreateProcessWithReturnedData(L"sh -c \"echo out; echo err >&2\""), L"out\nerr\n");
    EXPECT_EQ(CreateProcessWithReturnedData(L"printf 录屏"), L"录屏");
}

TEST(ChildProcess, AChildWritingMoreThanAPipeHoldsDoesNotBlock) {
    // One MiB: far beyond a pipe's 64 KiB, so reading only after the end would deadlock.
    const std::wstring out = CreateProcessWithReturnedData(L"head -c 1048576 /dev/zero");
    EXPECT_EQ(out.size(), 4096u);
}

TEST(ChildProcess, MissingProgramsAreReported) {
    // A missing program gives empty text, while the hidden variant returns 2.
    EXPECT_EQ(CreateProcessWithReturnedData(L"capvane-no-such-program"), L"");
    EXPECT_EQ(CreateHiddenWindowProcess(L"capvane-no-such-program"), 2);
    // An empty command gets the same 2.
    EXPECT_EQ(CreateHiddenWindowProcess(L""), 2);
}

TEST(ChildProcess, HiddenProcessWaitsAndCanRedirect) {
    // Expects 0 even though the child exits with status 3.
    EXPECT_EQ(CreateHiddenWindowProcess(L"sh -c \"exit 3\""), 0);
    const std::string file = testenv::Root() + "/child.out";
    // Truncating ensures the file holds only this child's output.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(CreateHiddenWindowProcess(L"echo redirected", nullptr, fd), 0);
    ::close(fd);
    EXPECT_EQ(testenv::ReadFile(file), "redirected\n");
}

}  // namespace
