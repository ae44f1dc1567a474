// The host's request to stop, polled per line.
#include "PreprocessorFixture.h"

namespace stage::test {
namespace {

std::string Lines(const std::string& Line, int Count) {
    std::string text;
    for (int i = 0; i < Count; ++i)
        text += Line;
    return text;
}

struct StopCase {
    const char* Name;
    std::string Text; // late.h included at the end
};

class Stopping : public PreprocessorTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stopping, EndsTheRunBeforeTheRest) {
    Host.Files["late.h"] = "late";
    // ShouldStop counts first and then compares, so the 21st call is the first to answer true.
    Host.StopAfterPolls = 20;
    Preprocess(GetParam().Text + "#include \"late.h\"\n");
    EXPECT_FALSE(Succeeded);
    EXPECT_EQ(Host.ReadsOf("late.h"), 0);
    // Leaves room for one more poll after that answer while the run unwinds.
    EXPECT_LE(Host.Polls, 22);
    EXPECT_EQ(Host.DiagnosticLines(), "") << "nothing is left open by the stop";
}

const StopCase StopCases[] = {
    {"in code", Lines("x\n", 100)},
    {"in a skipped group", "#if 0\n" + Lines("#define A\n", 100) + "#endif\n"},
    {"in a macro call", "#define F(x) x\nF(\n" + Lines("1\n", 100) + ")\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, Stopping, ::testing::ValuesIn(StopCases), CaseName<StopCase>);

TEST_F(PreprocessorTest, RunWithoutStopPollsEveryLine) {
    // A limit that is never reached. With the default of -1 the host would not count its polls at
    // all.
    Host.StopAfterPolls = 1000;
    EXPECT_EQ(Preprocess(Lines("x\n", 30)), Lines("x\n", 29) + "x");
    EXPECT_TRUE(Succeeded);
    EXPECT_GE(Host.Polls, 30);
}

} // namespace
} // namespace stage::test
