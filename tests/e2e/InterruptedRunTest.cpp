// A run that an exception from a callback ends while the compiler library
// writes an object larger than one output buffer: the run ends in order, the
// cut-short object is gone, and -automake compiles exactly what is unfinished.
#include "CompilerRunFixture.h"

#include <gmock/gmock.h>

using namespace ferrule::test;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

namespace {

using Strings = std::vector<std::string>;

// Public names of 240 characters: 3000 of them make an object of about 750 KB,
// more than one output buffer (512 KiB).
std::string LargeSource(int Functions) {
    std::string text;
    for (int i = 0; i < Functions; ++i) {
        std::string name = "function_" + std::to_string(100000 + i);
        name.resize(240, 'x');
        text += "void " + name + "() {}\n";
    }
    return text;
}

struct FrameCase {
    char Backend;
    bool OrdinaryFrames;
};

class InterruptedRun : public CompilerRun, public testing::WithParamInterface<FrameCase> {
protected:
    void SetUp() override {
        Project.Write("a.cpp", "int a;\n");
        Project.Write("big.cpp", LargeSource(3000));
        Project.Write("c.cpp", "int c;\n");
    }

    ProgramResult Build(EnvironmentOverrides Env = {}) {
        if (GetParam().OrdinaryFrames)
            Env.emplace_back("STAGE_ORDINARY_FRAMES", "1");
        // One process: nothing after the stop may even have been opened.
        return Run("-q -parallel=1 -automake a.cpp big.cpp c.cpp", GetParam().Backend, Env);
    }
    Strings Compiled() const {
        Strings names;
        for (const std::string& source : CompiledSources())
            names.push_back(source.substr(source.find_last_of('\\') + 1));
        return names;
    }
};

TEST_P(InterruptedRun, CallbackErrorWhileWritingEndsTheRunWithoutTheCutObject) {
    // The library reads from the object's handle once 600000 bytes are
    // written: the first buffer is on disk, the rest still in the buffer.
    ProgramResult run = Build({{"STAGE_OUTPUT_CHECK", "600000"}});
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_EQ(run.Err, "Fatal F0000: Read is not supported\r\n");
    EXPECT_EQ(run.Out, "");
    // The call that was cut short is traced only by the foreign frame.
    EXPECT_THAT(Traced("OnOpenWrite"), Contains(HasSubstr("big.obj")));
    EXPECT_THAT(Traced("OnOpenRead"), Not(Contains(HasSubstr("c.cpp"))));
    EXPECT_TRUE(Project.Exists("a.obj"));
    EXPECT_FALSE(Project.Exists("big.obj"));
    EXPECT_FALSE(Project.Exists("c.obj"));
    // The library's frame without unwind information ran its own clean-up.
    testing::Matcher<std::vector<std::string>> unwound =
        Contains(testing::AllOf(HasSubstr("big.cpp"), testing::EndsWith(") unwound")));
    if (GetParam().OrdinaryFrames)
        EXPECT_THAT(Traced("CppCompile"), Not(unwound));
    else
        EXPECT_THAT(Traced("CppCompile"), unwound);

    run = Build();
    EXPECT_EQ(run.ExitCode, 0u) << run.Err;
    EXPECT_EQ(Compiled(), (Strings{"big.cpp", "c.cpp"}));
    EXPECT_GT(Project.Read("big.obj").size(), 600000u);
}

// A fatal error of the driver in a callback (the object cannot be created: a
// folder has its name) stops the run after that source with the summary.
TEST_P(InterruptedRun, DriverFatalErrorInACallbackEndsTheRunWithTheSummary) {
    CreateDirectoryA((Project / "big.obj").c_str(), nullptr);
    ProgramResult run = Build();
    EXPECT_EQ(run.ExitCode, 1u);
    // A message of the source, without a line, with the system's reason.
    EXPECT_EQ(run.Err, "Fatal big.cpp: F1013 Cannot create file " + Project / "big.obj" + " (" +
                           CannotCreateReason(ERROR_ACCESS_DENIED) + ")\r\n");
    EXPECT_EQ(run.Out, "1 errors, 0 warnings\r\n");
    EXPECT_FALSE(Project.Exists("c.obj"));

    RemoveDirectoryA((Project / "big.obj").c_str());
    run = Build();
    EXPECT_EQ(run.ExitCode, 0u) << run.Err;
    EXPECT_EQ(Compiled(), (Strings{"big.cpp", "c.cpp"}));
}

TEST_P(InterruptedRun, UninterruptedObjectLargerThanTheBufferIsWhole) {
    ProgramResult run = Build();
    EXPECT_EQ(run.ExitCode, 0u) << run.Err;
    EXPECT_THAT(Traced("CppCompile"), Not(Contains(HasSubstr(" unwound"))));
    ASSERT_TRUE(Project.Exists("big.obj"));
    run = Build();
    EXPECT_EQ(Compiled(), Strings{});
}

INSTANTIATE_TEST_SUITE_P(Frames, InterruptedRun,
                         testing::Values(FrameCase{'x', false}, FrameCase{'p', false},
                                         FrameCase{'x', true}),
                         [](const testing::TestParamInfo<FrameCase>& Info) {
                             return std::string(1, Info.param.Backend) +
                                    (Info.param.OrdinaryFrames ? "_ordinary" : "_foreign");
                         });

} // namespace
