// -automake through the stage's compiler library: what a second run compiles
// after a change, judged by the objects' dependency and option records.
#include "CompilerRunFixture.h"
#include "ObjectRecords.h"

using namespace ferrule::test;

namespace {

using Strings = std::vector<std::string>;

// A scratch project of three sources, two of them including h.h, all dated
// alike; Backend chooses the dist folder.
class AutomakeProject : public CompilerRun {
protected:
    void SetUp() override {
        Project.Write("h.h", "#define H 1\n");
        Project.Write("a.cpp", "#include \"h.h\"\nint a = H;\n");
        Project.Write("b.cpp", "int b;\n");
        Project.Write("c.cpp", "#include \"h.h\"\nint c = H;\n");
        for (const char* name : {"h.h", "a.cpp", "b.cpp", "c.cpp"})
            Touch(name, 0);
    }

    // 2020-01-01 10:00:10 moved by Seconds; DOS times go in steps of two
    // seconds.
    void Touch(const std::string& Name, int Seconds) {
        Project.SetTime(Name, 2020, 1, 1, 10, 0, 10 + Seconds);
    }

    // Runs ferrulecc; the names of the sources it compiled.
    Strings Build(const std::string& Arguments, char Backend) {
        Last = Run(Arguments, Backend);
        Strings names;
        for (const std::string& source : CompiledSources())
            names.push_back(source.substr(source.find_last_of('\\') + 1));
        return names;
    }

    ProgramResult Last;
};

class AutomakeRun : public AutomakeProject, public ::testing::WithParamInterface<char> {
protected:
    Strings Build(const std::string& Arguments) {
        return AutomakeProject::Build(Arguments, GetParam());
    }
};

const char* const AllThree = "-q -automake a.cpp b.cpp c.cpp";

TEST_P(AutomakeRun, SecondRunCompilesNothingAndPrintsNothing) {
    ASSERT_EQ(Build(AllThree).size(), 3u) << Last.Err;
    EXPECT_EQ(Build(AllThree), Strings{});
    EXPECT_EQ(Last.ExitCode, 0u);
    EXPECT_EQ(Last.Out, "");
    EXPECT_EQ(Last.Err, "");
}

TEST_P(AutomakeRun, TouchedHeaderRecompilesExactlyItsDependents) {
    ASSERT_EQ(Build(AllThree).size(), 3u) << Last.Err;
    Touch("h.h", 2);
    EXPECT_EQ(Build(AllThree), (Strings{"a.cpp", "c.cpp"}));
    EXPECT_EQ(Last.ExitCode, 0u) << Last.Err;
    EXPECT_EQ(Build(AllThree), Strings{});
}

// A header written again within the two seconds of the DOS stamp that the
// objects recorded for it, after the objects: the stamp still matches, the
// time says the objects are older.
TEST_P(AutomakeRun, HeaderChangedWithinItsRecordedStampRecompilesItsDependents) {
    Project.SetTime("h.h", 2020, 1, 1, 10, 0, 10, 100);
    ASSERT_EQ(Build(AllThree).size(), 3u) << Last.Err;
    // As if the build had run at 10:00:10.5 and the header changed after it.
    for (const char* object : {"a.obj", "b.obj", "c.obj"})
        Project.SetTime(object, 2020, 1, 1, 10, 0, 10, 500);
    Project.SetTime("h.h", 2020, 1, 1, 10, 0, 11, 200);
    EXPECT_EQ(Build(AllThree), (Strings{"a.cpp", "c.cpp"}));
    EXPECT_EQ(Last.ExitCode, 0u) << Last.Err;
    EXPECT_EQ(Build(AllThree), Strings{});
}

// A header dated in the future (a clock set wrong) stays later than any
// object built now: its dependents are stale each time, as make judges it.
TEST_P(AutomakeRun, HeaderDatedInTheFutureKeepsItsDependentsStale) {
    ASSERT_EQ(Build(AllThree).size(), 3u) << Last.Err;
    Project.SetTime("h.h", 2099, 1, 1);
    EXPECT_EQ(Build(AllThree), (Strings{"a.cpp", "c.cpp"}));
    EXPECT_EQ(Build(AllThree), (Strings{"a.cpp", "c.cpp"}));
}

TEST_P(AutomakeRun, DeletedObjectIsRebuilt) {
    ASSERT_EQ(Build(AllThree).size(), 3u) << Last.Err;
    Project.Remove("b.obj");
    EXPECT_EQ(Build(AllThree), Strings{"b.cpp"});
    EXPECT_TRUE(Project.Exists("b.obj"));
}

TEST_P(AutomakeRun, EveryCompiledObjectRecordsItsOptions) {
    ASSERT_EQ(Build("-q -c -w-par -O2 -DFOO=1 b.cpp"), Strings{"b.cpp"}) << Last.Err;
    EXPECT_EQ(RecordedOptions(Project.Read("b.obj")), "-O2 -DFOO=1");
}

// Where each record of an object begins, and where the last one ends.
std::vector<size_t> RecordStarts(const std::string& Bytes) {
    std::vector<size_t> starts;
    for (size_t at = 0; at + 3 <= Bytes.size();
         at += 3 + (uint8_t(Bytes[at + 1]) | uint8_t(Bytes[at + 2]) << 8))
        starts.push_back(at);
    starts.push_back(Bytes.size());
    return starts;
}

// What an interrupted build leaves: the object of a.cpp cut at every record
// boundary and inside every record, or with a wrong record length. Each is
// compiled again, into the whole object.
TEST_P(AutomakeRun, DamagedObjectIsRebuiltWhole) {
    ASSERT_EQ(Build(AllThree).size(), 3u) << Last.Err;
    const std::string whole = Project.Read("a.obj");
    const std::vector<size_t> starts = RecordStarts(whole);
    ASSERT_GT(starts.size(), 6u);
    // Cut behind MODEND, the object is whole but has no option records; it is
    // judged by its dependencies alone, so that cut is left out.
    size_t moduleEnd = 0;
    for (size_t i = 0; i + 1 < starts.size() && !moduleEnd; ++i)
        if ((uint8_t(whole[starts[i]]) & 0xFE) == 0x8A)
            moduleEnd = starts[i + 1];
    ASSERT_LT(moduleEnd, whole.size()) << "the object carries option records";
    std::vector<std::pair<std::string, std::string>> damaged;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        for (size_t cut : {starts[i], starts[i] + 2, (starts[i] + starts[i + 1]) / 2})
            if (cut != moduleEnd && cut < whole.size())
                damaged.push_back({"cut to " + std::to_string(cut), whole.substr(0, cut)});
    }
    // The first dependency record follows THEADR and the translator comment.
    std::string zeroLength = whole;
    zeroLength[starts[2] + 1] = zeroLength[starts[2] + 2] = 0;
    damaged.push_back({"first dependency of length 0", zeroLength});

    for (const auto& [name, bytes] : damaged) {
        Project.Write("a.obj", bytes);
        EXPECT_EQ(Build(AllThree), Strings{"a.cpp"}) << name;
        EXPECT_EQ(Project.Read("a.obj"), whole) << name;
    }
    EXPECT_EQ(Build(AllThree), Strings{});
}

// One byte changed inside a dependency record where the dates alone do not
// show it: the source's name turned into that of another source of the same
// date, or another comment class, which leaves the header's record to speak
// for the object. The compiler's check bytes tell both; the object is compiled
// again, into the object a fresh compile writes.
TEST_P(AutomakeRun, ChangedByteInADependencyRecordIsRebuiltWhole) {
    ASSERT_EQ(Build(AllThree).size(), 3u) << Last.Err;
    const std::string whole = Project.Read("a.obj");
    const std::vector<size_t> starts = RecordStarts(whole);
    size_t record = 0, name = std::string::npos;
    for (size_t i = 0; i + 1 < starts.size() && name == std::string::npos; ++i) {
        const std::string bytes = whole.substr(starts[i], starts[i + 1] - starts[i]);
        if (uint8_t(bytes[0]) == 0x88 && bytes.size() > 5 && uint8_t(bytes[4]) == 0xE9 &&
            bytes.find("\\a.cpp") != std::string::npos) {
            record = starts[i];
            name = record + bytes.find("\\a.cpp") + 1;
            ASSERT_NE(bytes.back(), '\0') << "the compiler computes check bytes";
        }
    }
    ASSERT_NE(name, std::string::npos) << "a dependency record names a.cpp";

    std::string renamed = whole;
    renamed[name] = 'b';
    std::string reclassed = whole;
    reclassed[record + 4] = char(0xE8);
    for (const auto& [what, bytes] :
         {std::pair{"a.cpp named b.cpp", renamed}, std::pair{"comment class 0xE8", reclassed}}) {
        Project.Write("a.obj", bytes);
        EXPECT_EQ(Build(AllThree), Strings{"a.cpp"}) << what;
        EXPECT_EQ(Project.Read("a.obj"), whole) << what;
    }
    EXPECT_EQ(Build(AllThree), Strings{});
}

INSTANTIATE_TEST_SUITE_P(BackEnds, AutomakeRun, ::testing::Values('x', 'p'),
                         [](const auto& Info) { return std::string(1, Info.param); });

// Options of the first and the second run, and whether the second compiles.
struct OptionChange {
    const char* Name;
    const char* First;
    const char* Second;
    bool Recompiled;
};

void PrintTo(const OptionChange& Change, std::ostream* Out) {
    *Out << Change.Name;
}

class AutomakeOptionChange : public AutomakeProject,
                             public ::testing::WithParamInterface<std::tuple<char, OptionChange>> {
};

TEST_P(AutomakeOptionChange, RecompilesOnlyForOptionsThatShapeTheObject) {
    auto [backend, change] = GetParam();
    const std::string sources = " -automake a.cpp b.cpp";
    ASSERT_EQ(Build(change.First + sources, backend).size(), 2u) << Last.Err;
    Strings expected = change.Recompiled ? Strings{"a.cpp", "b.cpp"} : Strings{};
    EXPECT_EQ(Build(change.Second + sources, backend), expected);
    EXPECT_EQ(Last.ExitCode, 0u) << Last.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AutomakeOptionChange,
    ::testing::Combine(
        ::testing::Values('x', 'p'),
        ::testing::Values(OptionChange{"DefineValue", "-q -DFOO=1", "-q -DFOO=2", true},
                          OptionChange{"DefineAdded", "-q", "-q -DFOO", true},
                          OptionChange{"IncludeFolder", "-q -Iinc", "-q -Iother", true},
                          OptionChange{"Optimisation", "-q", "-q -O2", true},
                          OptionChange{"WarningsCompileOnlyQuiet", "-w-par", "-q -c -w", false},
                          OptionChange{"Reordered", "-q -O2 -v -DFOO", "-DFOO -v -O2 -q", false})),
    [](const auto& Info) {
        return std::string(1, std::get<0>(Info.param)) + "_" + std::get<1>(Info.param).Name;
    });

} // namespace
