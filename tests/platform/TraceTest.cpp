// The opt-in trace of everything that crosses the library's boundary.
#include "StageFixture.h"

#include <gmock/gmock.h>

#include <algorithm>

using namespace stage::test;
using testing::Contains;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

class Trace : public StageTest {
protected:
    // Index of the first trace line at or after From that starts with Prefix.
    size_t Find(const std::vector<std::string>& Lines, const std::string& Prefix, size_t From = 0) {
        // The search includes the line at From itself, so passing the last result back in keeps
        // the order without skipping lines.
        for (size_t i = From; i < Lines.size(); ++i)
            if (Lines[i].compare(0, Prefix.size(), Prefix) == 0)
                return i;
        // Records a failure without leaving the test. The returned size makes every later search
        // that starts there fail as well.
        ADD_FAILURE() << "no trace line \"" << Prefix << "\" after line " << From;
        return Lines.size();
    }
};

TEST_P(Trace, ShowsTheCallsOfACompileInOrder) {
    Dir.Write("a.c", "#include <h.h>\nint f(void) { return 0; }\n");
    Dir.Write("i3\\h.h", "int g(void);\n");
    // The fixed time makes the OnFileDate result below predictable. In the DOS format it is 40
    // years after 1980 shifted by 25, month 1 by 21, day 1 by 16 and hour 10 by 11, which adds up
    // to 1344360448.
    Dir.SetTime("a.c", 2020, 1, 1, 10, 0, 0);
    auto run = Stage.Bcc32("-q -c -Ii1 -Ii2 -Ii3 a.c", Stage.TraceEnvironment());
    ASSERT_EQ(run.ExitCode, 0u) << run.Err;
    std::vector<std::string> trace = Stage.TraceLines();
    size_t at = Find(trace, "CppInitialize(0x");
    at = Find(trace, "SetTotalLines(0)", at);
    at = Find(trace, "OnOpenRead(\"a.c\") = ", at);
    at = Find(trace, "OnRead(", at);
    // The -I folders are tried in the order given. Only i3 holds h.h, so the first two attempts
    // return -1.
    at = Find(trace, "OnOpenRead(\"i1\\h.h\") = -1", at);
    at = Find(trace, "OnOpenRead(\"i2\\h.h\") = -1", at);
    at = Find(trace, "OnOpenRead(\"i3\\h.h\") = ", at);
    at = Find(trace, "OnFileDate(\"a.c\") = 1344360448", at);
    at = Find(trace, "OnOpenWrite(\"a.obj\") = ", at);
    at = Find(trace, "OnWrite(", at);
    at = Find(trace, "OnSeek(", at);
    at = Find(trace, "OnClose(", at);
    // This line carries the result of the call, so it follows the callbacks made during the
    // compile. The -o option is not in the command above; it was added on the way to the library.
    at = Find(trace, "CppCompile(\"a.c\", \"-q -c -Ii1 -Ii2 -Ii3 -o\"a.obj\"\", 0, 0x", at);
    EXPECT_THAT(trace[at], testing::EndsWith(", 0x00000000) = 1"));
    // The object's size is the position asked for before closing.
    EXPECT_THAT(trace,
                Contains(HasSubstr(", 0, 1) = " + std::to_string(Dir.Read("a.obj").size()))));
}

TEST_P(Trace, IsOffWithoutTheVariable) {
    Dir.Write("a.c", "int f(void) { return 0; }\n");
    ASSERT_EQ(Stage.Bcc32("-q -c a.c").ExitCode, 0u);
    EXPECT_FALSE(Dir.Exists("trace.txt"));
}

TEST_P(Trace, AppendsTheRunsOfSeveralProcesses) {
    Dir.Write("a.c", "int f(void) { return 0; }\n");
    Stage.Bcc32("-q -c a.c", Stage.TraceEnvironment());
    Stage.Bcc32("-q -c a.c", Stage.TraceEnvironment());
    std::vector<std::string> trace = Stage.TraceLines();
    // Each process initialises the library once, so two such lines prove that the second run kept
    // the first one's trace.
    EXPECT_EQ(
        std::count_if(trace.begin(), trace.end(),
                      [](const std::string& line) { return line.rfind("CppInitialize", 0) == 0; }),
        2);
}

INSTANTIATE_TEST_SUITE_P(Backends, Trace, testing::Values('x', 'p'), BackendName);

} // namespace
