// Precompiled headers through the compiler library, as the driver uses them:
// a header source compiled with -H=<file> writes the file at its "#pragma
// hdrstop", and sources compiled with -H=<file> -Hu resume there without
// reading the headers. The file never passes through the callbacks.
#include "StageFixture.h"

#include <gmock/gmock.h>

using namespace stage::test;
using ferrule::test::Lines;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

// 2020-01-01 10:00:00 and 2021-06-15 08:30:20 as local DOS dates (TZ=UTC).
constexpr int32_t SourceDate = 0x50215000;
constexpr int32_t HeaderDate = 0x52CF43CA;

// The lines the driver puts in front of every source.
constexpr char Injected[] = "#include \"all.h\"\r\n#pragma hdrstop\r\n";

// The project: a header source as the driver generates it, and a source with
// the driver's lines in front.
class PchProject {
protected:
    explicit PchProject(char Backend) : Stage(Backend) {}

    void MakeProject() {
        Dir.Write("inc\\all.h", "#ifndef ALL_H\n#define ALL_H\n#include \"part.h\"\n"
                                "#define FUNC alpha_fn\n#endif\n");
        Dir.Write("inc\\part.h", "int part(int);\n");
        Dir.Write("all.h.cpp", Injected);
        // FUNC names the function only with the header's macros.
        Dir.Write("a.cpp", std::string(Injected) + "int FUNC(void) { return 0; }\n");
        for (const char* file : {"all.h.cpp", "a.cpp"})
            Dir.SetTime(file, 2020, 1, 1, 10, 0, 0);
        for (const char* file : {"inc\\all.h", "inc\\part.h"})
            Dir.SetTime(file, 2021, 6, 15, 8, 30, 20);
        Pch = Dir / "all.pch";
    }

    // Compiles Source with -c -Iinc, the file's -H= and Options, and gives the
    // host's lines; the trace is that of this compile only.
    std::vector<std::string> Compile(const std::string& Source, const std::string& Options) {
        Dir.Remove("trace.txt");
        auto run = Stage.Host(Source + " \"-c -Iinc -H=\\\"" + Pch + "\\\" " + Options + "\"",
                              Stage.TraceEnvironment());
        return Lines(run.Out);
    }

    void Precompile() {
        ASSERT_THAT(Compile("all.h.cpp", ""), ElementsAre("result 1", testing::_));
        ASSERT_TRUE(Dir.Exists("all.pch"));
    }

    // Callbacks of the last compile that name the file.
    std::vector<std::string> TraceLinesNaming(const std::string& Name) {
        std::vector<std::string> found;
        for (const auto& line : Stage.TraceLines())
            if (line.find(Name) != std::string::npos && line.rfind("CppCompile(", 0) != 0)
                found.push_back(line);
        return found;
    }

    void ExpectTheHeadersAsDependencies() {
        OmfDump object = Stage.Object("a.obj");
        ASSERT_EQ(object.Error, "");
        EXPECT_THAT(object.Dependencies, ElementsAre(OmfDumpDependency{"a.cpp", SourceDate},
                                                     OmfDumpDependency{"inc\\all.h", HeaderDate},
                                                     OmfDumpDependency{"inc\\part.h", HeaderDate}));
        EXPECT_THAT(object.Publics, ElementsAre("alpha_fn"));
    }

    StageRun Stage;
    const ferrule::test::ScratchDir& Dir = Stage.Dir;
    std::string Pch;
};

class PrecompiledHeader : public PchProject, public testing::TestWithParam<char> {
protected:
    PrecompiledHeader() : PchProject(GetParam()) {}
    void SetUp() override { MakeProject(); }
};

TEST_P(PrecompiledHeader, IsWrittenAtTheStopWithoutTheCallbacks) {
    Precompile();
    EXPECT_THAT(TraceLinesNaming("all.pch"), IsEmpty());
    EXPECT_THAT(Stage.TraceLines(), Contains(StartsWith("OnOpenRead(\"inc\\all.h\") = ")));
    std::string file = Dir.Read("all.pch");
    EXPECT_THAT(file, HasSubstr("inc\\part.h"));
    EXPECT_THAT(file, HasSubstr("alpha_fn"));
}

TEST_P(PrecompiledHeader, IsUsedWithoutOpeningTheHeadersThatStillAreDependencies) {
    Precompile();
    std::vector<std::string> out = Compile("a.cpp", "-Hu");
    EXPECT_THAT(out, ElementsAre("result 1", testing::_));
    std::vector<std::string> opens;
    for (const auto& line : Stage.TraceLines())
        if (line.rfind("OnOpenRead(", 0) == 0)
            opens.push_back(line);
    EXPECT_THAT(opens, ElementsAre(StartsWith("OnOpenRead(\"a.cpp\") = ")));
    EXPECT_THAT(TraceLinesNaming("all.pch"), IsEmpty());
    // The dates of the headers, checked against the file, come from the host.
    EXPECT_THAT(Stage.TraceLines(), Contains(StartsWith("OnFileDate(\"inc\\part.h\") = ")));
    ExpectTheHeadersAsDependencies();
}

TEST_P(PrecompiledHeader, ThatCannotBeCreatedIsAWarningAndTheCompileGoesOn) {
    Pch = Dir / "missing folder\\all.pch";
    std::vector<std::string> out = Compile("all.h.cpp", "");
    EXPECT_THAT(out, Contains(AllOf(StartsWith("message 1 8028 all.h.cpp 2 W8028 "),
                                    HasSubstr("Cannot create precompiled header file"))));
    EXPECT_THAT(out, Contains("result 1"));
    EXPECT_TRUE(Dir.Exists("all.h.obj"));
}

// Ways a file cannot serve a.cpp; each is warning 8028 at the stop, and the
// compile reads the headers instead.
struct Unusable {
    const char* Name;
    void (*Spoil)(const ferrule::test::ScratchDir& Dir);
    const char* Options; // of the compile that uses the file
    const char* Warning;
};

class UnusablePrecompiledHeader : public PchProject,
                                  public testing::TestWithParam<std::tuple<char, Unusable>> {
protected:
    UnusablePrecompiledHeader() : PchProject(std::get<0>(GetParam())) {}
    void SetUp() override { MakeProject(); }
};

TEST_P(UnusablePrecompiledHeader, IsAWarningAndTheHeadersAreRead) {
    const Unusable& unusable = std::get<1>(GetParam());
    Precompile();
    unusable.Spoil(Dir);
    std::vector<std::string> out = Compile("a.cpp", std::string("-Hu ") + unusable.Options);
    std::vector<std::string> messages;
    for (const auto& line : out)
        if (line.rfind("message ", 0) == 0)
            messages.push_back(line);
    EXPECT_THAT(messages, ElementsAre(AllOf(StartsWith("message 1 8028 a.cpp 2 W8028 "),
                                            HasSubstr(unusable.Warning))));
    EXPECT_THAT(out, Contains("result 1"));
    EXPECT_THAT(Stage.TraceLines(), Contains(StartsWith("OnOpenRead(\"inc\\part.h\") = ")));
    EXPECT_THAT(Stage.Object("a.obj").Publics, ElementsAre("alpha_fn"));
}

const Unusable UnusableFiles[] = {
    {"Missing", [](const ferrule::test::ScratchDir& Dir) { Dir.Remove("all.pch"); }, "",
     "Cannot open precompiled header file"},
    {"Damaged",
     [](const ferrule::test::ScratchDir& Dir) {
         std::string bytes = Dir.Read("all.pch");
         bytes[bytes.size() / 2] ^= 0x20;
         Dir.Write("all.pch", bytes);
     },
     "", "is damaged"},
    {"OtherDefines", [](const ferrule::test::ScratchDir&) {}, "-DEXTRA=1",
     "was made for other headers or options"},
    {"OtherHeaders",
     [](const ferrule::test::ScratchDir& Dir) {
         Dir.Write("a.cpp", "#include \"part.h\"\n#pragma hdrstop\n#include \"all.h\"\n"
                            "int FUNC(void) { return 0; }\n");
     },
     "", "was made for other headers or options"},
    {"ChangedHeader",
     [](const ferrule::test::ScratchDir& Dir) { Dir.SetTime("inc\\part.h", 2022, 2, 2); }, "",
     "Precompiled header file not used: 'inc\\part.h' has changed"},
};

std::string UnusableName(const testing::TestParamInfo<std::tuple<char, Unusable>>& Info) {
    return std::string(1, std::get<0>(Info.param)) + "_" + std::get<1>(Info.param).Name;
}

INSTANTIATE_TEST_SUITE_P(Files, UnusablePrecompiledHeader,
                         testing::Combine(testing::Values('x', 'p'),
                                          testing::ValuesIn(UnusableFiles)),
                         UnusableName);

INSTANTIATE_TEST_SUITE_P(Backends, PrecompiledHeader, testing::Values('x', 'p'), BackendName);

} // namespace
