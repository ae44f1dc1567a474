#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace ferrule::test;

TEST(RuntimeCrossing, ProbeCatchesExceptionThrownThroughDll) {
    ScratchDir scratch;
    auto result = scratch.Run("\"" + WindowsPath(FERRULE_TEST_BIN_DIR) + "\\crossing_probe.exe\"");
    ASSERT_TRUE(result.Started);
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_EQ(result.Out, "caught: Operation aborted, unwound 1\r\n");
    EXPECT_EQ(result.Err, "");
}
