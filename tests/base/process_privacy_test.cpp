// A process that holds secrets is marked not dumpable.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/ProcessPrivacy.h"

namespace glp {
namespace {

TEST(ProcessPrivacy, TheProcessIsNoLongerDumpable) {
    // In a child, so the test program keeps its core files.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(KeepMemoryPrivate() && prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace glp
