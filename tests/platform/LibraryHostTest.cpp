// The compiler library driven by a host with its own callback table: raw
// message texts, a callback's exception, and a host that stops the compile.
#include "StageFixture.h"

#include <gmock/gmock.h>

using namespace stage::test;
using ferrule::test::Lines;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class LibraryHost : public StageTest {};

// The same UTF-8 source must yield UTF-8 message bytes from 'x' and single-byte ANSI ones from
// 'p'. The host prints bytes outside ASCII as \x escapes, hence the doubled backslashes in the
// expected lines.
TEST_P(LibraryHost, HandsMessageTextsBackInTheBackEndsEncoding) {
    // "ä" in UTF-8 in the source.
    Dir.Write("u.c", "#pragma message(\"gr\xC3\xBC\xC3\x9F\")\n#error stop \xC3\xA4\n");
    auto run = Stage.Host("u.c -c");
    // This is the exit code of the host program. The failed compile shows only in the line "result
    // 0" checked at the end.
    ASSERT_EQ(run.ExitCode, 0u) << run.Err;
    std::vector<std::string> out = Lines(run.Out);
    if (GetParam() == 'x') {
        EXPECT_THAT(out, Contains("message 4 0 u.c 1 gr\\xC3\\xBC\\xC3\\x9F"));
        EXPECT_THAT(out, Contains(HasSubstr(" u.c 2 E2401 stop \\xC3\\xA4")));
    } else {
        EXPECT_THAT(out, Contains("message 4 0 u.c 1 gr\\xFC\\xDF"));
        EXPECT_THAT(out, Contains(HasSubstr(" u.c 2 E2401 stop \\xE4")));
    }
    EXPECT_THAT(out, Contains("result 0"));
}

TEST_P(LibraryHost, NamesTheSourceBeforeItsMessages) {
    Dir.Write("w.c", "#warning one\n#warning two\n");
    auto run = Stage.Host("w.c -c");
    // The context line ends in a space because its text is empty. ElementsAre also fixes the
    // order, so the context must arrive before the first warning, and warnings alone leave the
    // result at 1.
    EXPECT_THAT(Lines(run.Out),
                ElementsAre("context 4 w.c 0 0 ", "message 1 8101 w.c 1 W8101 one",
                            "message 1 8101 w.c 2 W8101 two", "result 1", "lines 2"));
}

TEST_P(LibraryHost, WithOrdinaryFramesLetsACallbacksExceptionUnwindThroughIt) {
    Dir.Write("a.c", "int f(void) { return 0; }\n");
    auto env = Stage.TraceEnvironment();
    // This variable is the only difference in setup from the next test, which expects the process
    // to end instead.
    env.emplace_back("STAGE_ORDINARY_FRAMES", "1");
    auto run = Stage.Host("--throw-on-read a.c -c", env);
    EXPECT_THAT(Lines(run.Out), Contains("caught Operation aborted"));
    EXPECT_FALSE(Dir.Exists("a.obj"));
    std::vector<std::string> trace = Stage.TraceLines();
    // Both trace lines are needed: the first shows that the callback threw, the second that the
    // exception travelled on out of the exported function to the host.
    EXPECT_THAT(trace, Contains(testing::AllOf(testing::StartsWith("OnRead("),
                                               testing::EndsWith("threw an exception"))));
    EXPECT_THAT(trace, Contains(testing::AllOf(testing::StartsWith("CppCompile(\"a.c\""),
                                               testing::EndsWith("threw an exception"))));
}

// As with the vendor's library: a frame without unwind information lies
// between the export and the callbacks, so a C++ exception thrown in a
// callback cannot pass it.
TEST_P(LibraryHost, EndsTheProcessWhenACallbacksCppExceptionMeetsItsForeignFrame) {
    Dir.Write("a.c", "int f(void) { return 0; }\n");
    auto run = Stage.Host("--throw-on-read a.c -c", Stage.TraceEnvironment());
    // The abort that follows std::terminate ends the process with exit code 3. The host therefore
    // never gets to its own handler, and its "caught" line must be absent.
    EXPECT_EQ(run.ExitCode, 3u);
    EXPECT_THAT(run.Err, HasSubstr("terminate called after throwing"));
    EXPECT_THAT(Lines(run.Out), testing::Not(Contains("caught Operation aborted")));
    EXPECT_FALSE(Dir.Exists("a.obj"));
}

TEST_P(LibraryHost, StopsWhenProgressAnswersMinusOne) {
    Dir.Write("a.c", "#warning never shown\nint f(void) { return 0; }\n");
    auto run = Stage.Host("--stop-on-progress a.c -c");
    // The exact list proves that neither the #warning nor a context line was delivered before the
    // stop, and that no lines were counted.
    EXPECT_THAT(Lines(run.Out), ElementsAre("result 0", "lines 0"));
    EXPECT_FALSE(Dir.Exists("a.obj"));
}

TEST_P(LibraryHost, RejectsAnUnknownOptionWithoutNamingAFile) {
    Dir.Write("a.c", "int f(void) { return 0; }\n");
    // The quotes make the three options a single argument, handed to the library as one option
    // string.
    auto run = Stage.Host("a.c \"-c -I. -zz\"");
    EXPECT_THAT(Lines(run.Out),
                ElementsAre("message 2 2075  0 E2075 Incorrect command line option: -zz",
                            "result 0", "lines 0"));
}

INSTANTIATE_TEST_SUITE_P(Backends, LibraryHost, testing::Values('x', 'p'), BackendName);

} // namespace
