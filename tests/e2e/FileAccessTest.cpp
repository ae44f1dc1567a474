// ferrulecc against the stand-alone compiler on projects whose sources share
// headers: the caches behind the compiler callbacks must not change what the
// compiler sees, and forced includes must not move the sources' lines.
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace ferrule::test;

namespace {

// One run of the shared header project: Backend chooses the dist folder, and Options go in front
// of ferrulecc's arguments only, not the reference compiler's.
struct RunVariant {
    char Backend;
    const char* Options;
};

std::string Quoted(const std::string& Text) {
    return "\"" + Text + "\"";
}

class FileAccessProject : public testing::Test {
protected:
    // Both compilers start from the dist folder of the same back end, so a difference between
    // their objects comes from the driver. Only the program path is quoted here; Arguments must
    // bring their own quotes.
    ProgramResult Run(char Backend, const std::string& Program, const std::string& Arguments) {
        return Scratch.Run(Quoted(DistDir(Backend) + "\\" + Program) + " " + Arguments);
    }
    ObjectSummary Object(const std::string& Relative) const {
        return SummariseObject(Scratch.Read(Relative));
    }

    ScratchDir Scratch;
};

// Three sources share headers spread over three include folders: each name is
// looked for in vain in the folders before its own, some headers are included
// by every source, one name exists in two folders, one header has a guard and
// one #pragma once.
class SharedHeaders : public FileAccessProject, public testing::WithParamInterface<RunVariant> {
protected:
    void SetUp() override {
        Scratch.Write("inc1\\common.h", "#ifndef COMMON_H\n#define COMMON_H\n"
                                        "#include \"shared.h\"\n#include \"deep.h\"\n"
                                        "int common(void) { return 1; }\n#endif\n");
        Scratch.Write("inc2\\shared.h", "#pragma once\nint shared(void) { return 2; }\n");
        // With -Iinc1 -Iinc2 -Iinc3 the search must stop at this copy. The two copies define
        // differently named functions, so the public names of an object tell which one was read.
        Scratch.Write("inc2\\twice.h", "int twice_from_inc2(void) { return 3; }\n");
        Scratch.Write("inc3\\twice.h", "int twice_from_inc3(void) { return 4; }\n");
        Scratch.Write("inc3\\deep.h", "#include \"shared.h\"\nint deep(void) { return 5; }\n");
        Scratch.Write("src\\a.cpp", "#include \"common.h\"\n#include \"twice.h\"\n"
                                    "int fa(void) { return common(); }\n");
        Scratch.Write("src\\b.cpp", "#include \"common.h\"\n#include \"shared.h\"\n"
                                    "#include \"common.h\"\nint fb(void) { return 2; }\n"
                                    "int fb2(int x) { return x; }\n");
        Scratch.Write("src\\c.cpp", "#include \"deep.h\"\n#include \"twice.h\"\n"
                                    "int fc(void) { return deep(); }\n");
        // The placeholder files make the two output folders exist before -n names them.
        Scratch.Write("obj\\.keep", "");
        Scratch.Write("ref\\.keep", "");
    }

    // Both compilers get the same line except for the output folder, for example "-c -Iinc1 -Iinc2
    // -Iinc3 -nref" and then the three sources by full path. All sources go into one run, so that
    // what is cached for a.cpp is still there for b.cpp and c.cpp.
    std::string Arguments(const std::string& ObjectDir) const {
        std::string sources;
        for (const char* name : Sources)
            sources += " " + Quoted(Scratch / ("src\\" + std::string(name) + ".cpp"));
        return "-c -Iinc1 -Iinc2 -Iinc3 -n" + ObjectDir + sources;
    }

    const std::vector<const char*> Sources{"a", "b", "c"};
};

TEST_P(SharedHeaders, ObjectsRecordWhatTheStandAloneCompilerRecords) {
    const RunVariant& variant = GetParam();
    // The reference must succeed before anything is compared, hence the ASSERT lines: without its
    // objects there is nothing to hold ours against.
    ProgramResult reference = Run(variant.Backend, "bcc32.exe", Arguments("ref"));
    ASSERT_TRUE(reference.Started);
    ASSERT_EQ(reference.ExitCode, 0u) << reference.Out << reference.Err;

    ProgramResult ours = Run(variant.Backend, "ferrulecc.exe",
                             std::string(variant.Options) + " " + Arguments("obj"));
    ASSERT_TRUE(ours.Started);
    EXPECT_EQ(ours.ExitCode, 0u) << ours.Out << ours.Err;
    EXPECT_EQ(ours.Err, "");

    for (const char* name : Sources) {
        SCOPED_TRACE(name);
        ObjectSummary expected = Object("ref\\" + std::string(name) + ".obj");
        ObjectSummary actual = Object("obj\\" + std::string(name) + ".obj");
        ASSERT_EQ(expected.Error, "");
        ASSERT_EQ(actual.Error, "");
        // Two empty lists would be equal too, so the reference must have recorded something for
        // the comparison to mean anything.
        EXPECT_FALSE(expected.Dependencies.empty());
        EXPECT_EQ(actual.Dependencies, expected.Dependencies);
        EXPECT_FALSE(expected.Publics.empty());
        EXPECT_EQ(actual.Publics, expected.Publics);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, SharedHeaders,
                         testing::Values(RunVariant{'x', ""}, RunVariant{'x', "-verbose"},
                                         RunVariant{'p', ""}, RunVariant{'p', "-verbose"}),
                         [](const testing::TestParamInfo<RunVariant>& info) {
                             // The first character of Options decides the suffix: an empty string
                             // gives "xQuiet", "-verbose" gives "xVerbose". Test names must be
                             // unique and free of characters such as "-", so the option itself
                             // cannot be used.
                             return std::string(1, info.param.Backend) +
                                    (*info.param.Options ? "Verbose" : "Quiet");
                         });

// A source that works only with its forced include, and whose messages name
// its own lines.
class ForcedIncludes : public FileAccessProject {
protected:
    void SetUp() override {
        Scratch.Write("inc\\forced.h", "#define FORCED 1\nint forced(void) { return 5; }\n");
        // This header compiles only after forced.h, which makes the order of the -FI options
        // visible.
        Scratch.Write("inc\\second.h", "#ifndef FORCED\n#error forced.h comes first\n#endif\n"
                                       "int second(void) { return 6; }\n");
        Scratch.Write("f.cpp", "#ifndef FORCED\n#error not forced\n#endif\n"
                               "#warning line four\nint ff(void) { return forced(); }\n");
    }
};

TEST_F(ForcedIncludes, AreReadFirstAndLeaveTheSourcesLineNumbers) {
    ProgramResult run = Run('x', "ferrulecc.exe", "-c -Iinc -FIforced.h -FIsecond.h f.cpp");
    ASSERT_TRUE(run.Started);
    EXPECT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    EXPECT_EQ(Lines(run.Err), std::vector<std::string>{"Warning W8101 f.cpp 4: line four"});

    ObjectSummary object = Object("f.obj");
    ASSERT_EQ(object.Error, "");
    EXPECT_EQ(object.Publics, (std::vector<std::string>{"forced", "second", "ff"}));
    std::vector<std::string> files;
    for (const auto& dependency : object.Dependencies)
        files.push_back(dependency.first);
    // The order is that of reading: the source first, by its full path although the command line
    // gives only f.cpp, then the forced headers under the -I folder that held them.
    EXPECT_EQ(files,
              (std::vector<std::string>{Scratch / "f.cpp", "inc\\forced.h", "inc\\second.h"}));
}

TEST_F(ForcedIncludes, AreWhatTheSourceLacksWithout) {
    ProgramResult run = Run('x', "ferrulecc.exe", "-c -Iinc f.cpp");
    ASSERT_TRUE(run.Started);
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_EQ(Lines(run.Err), (std::vector<std::string>{"Error E2401 f.cpp 2: not forced",
                                                        "Warning W8101 f.cpp 4: line four"}));
}

} // namespace
