#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace ferrule::test;

namespace {

struct ProbeCase {
    const char* Mode;
    unsigned long ExitCode;
    const char* Out;
    const char* ErrPart; // found in standard error; "" means it stays empty
};

class RuntimeCrossing : public testing::TestWithParam<ProbeCase> {};

TEST_P(RuntimeCrossing, ExceptionThrownThroughDllLandsAsExpected) {
    const ProbeCase& c = GetParam();
    ScratchDir scratch;
    auto result =
        scratch.Run("\"" + WindowsPath(FERRULE_TEST_BIN_DIR) + "\\crossing_probe.exe\" " + c.Mode);
    ASSERT_TRUE(result.Started);
    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
    EXPECT_EQ(result.Out, c.Out);
    if (*c.ErrPart)
        EXPECT_NE(result.Err.find(c.ErrPart), std::string::npos) << result.Err;
    else
        EXPECT_EQ(result.Err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Frames, RuntimeCrossing,
    testing::Values(
        // Frames with unwind information: the C++ run time unwinds them.
        ProbeCase{"ordinary", 0, "caught: Operation aborted, unwound 1\r\n", ""},
        // One frame without: the C++ run time gives up.
        ProbeCase{"foreign", 3, "",
                  "terminate called after throwing an instance of 'std::runtime_error'"},
        // The same frame behind the library guard: the system unwinds it and
        // runs its own unwind handler.
        ProbeCase{"guarded", 0, "caught: Operation aborted, unwound 1\r\n", ""}),
    [](const testing::TestParamInfo<ProbeCase>& Info) { return std::string(Info.param.Mode); });

} // namespace
