// One holder of the instance lock per program home, whichever build's name it has.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cstdlib>
#include <string>

#include "TempHome.h"
#include "platform/InstanceLock.h"
#include "platform/UniqueFd.h"

namespace {

using platform::InstanceLock;

class InstanceLockTest : public testsupport::TempHomeTest {};

TEST_F(InstanceLockTest, OneHolderPerProgramHome) {
    {
        InstanceLock first;
        ASSERT_EQ(first.Acquire(), InstanceLock::Result::kAcquired);
        InstanceLock second;
        EXPECT_EQ(second.Acquire(), InstanceLock::Result::kHeldElsewhere);
    }
    // A recorder of an earlier build holds only the lock named with the earlier hash.
    {
        const std::string legacy = InstanceLock::LegacyLockPath(root_ + "/home");
        ASSERT_NE(legacy, InstanceLock::LockPath(root_ + "/home"));
        EXPECT_NE(legacy.find("SCREENRECORD20191600-"), std::string::npos);
        platform::UniqueFd earlier(::open(legacy.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_EQ(::flock(earlier.Get(), LOCK_EX | LOCK_NB), 0);
        InstanceLock beside;
        EXPECT_EQ(beside.Acquire(), InstanceLock::Result::kHeldElsewhere);
        EXPECT_FALSE(beside.IsHeld());
    }
    InstanceLock first;
    ASSERT_EQ(first.Acquire(), InstanceLock::Result::kAcquired);
    // Another program home is another recorder.
    const std::string other = root_ + "/other";
    EXPECT_NE(InstanceLock::LockPath(other), InstanceLock::LockPath(root_ + "/home"));
    ::setenv("CAPVANE_HOME", other.c_str(), 1);
    InstanceLock elsewhere;
    EXPECT_EQ(elsewhere.Acquire(), InstanceLock::Result::kAcquired);
    ::setenv("CAPVANE_HOME", (root_ + "/home").c_str(), 1);
}

}  // namespace
