// -automake with a fake compiler library that writes objects as the real one
// does: one dependency comment per file read, dated through the callbacks.
#include <functional>
#include <map>

#include "FakeCompilerLibrary.h"
#include "RecordedObjects.h"
#include "SessionFixture.h"
#include "Utils.h"
#include "omf/OmfReader.h"

namespace {

using Strings = std::vector<std::string>;

// Each source's object records the source and the headers it reads, so a second Build finds in the
// scratch folder what the first left and decides from it what is stale.
class Automake : public SessionFixture {
public:
    // 2020-01-01 10:00:10 moved by Seconds; DOS times go in steps of two
    // seconds.
    void Touch(const std::string& Name, int Seconds) {
        // The base second of 10 leaves room both ways: 2 gives 10:00:12 and -2 gives 10:00:08.
        // Seconds must stay between -10 and 49 to remain a valid time.
        Scratch.SetTime(Name, 2020, 1, 1, 10, 0, 10 + Seconds);
    }
    void Replace(const std::string& Name, const std::string& Content) {
        Scratch.Write(Name, Content);
    }
    void Remove(const std::string& Name) { Scratch.Remove(Name); }

protected:
    // All four files start with the same time. a.cpp and c.cpp read h.h and b.cpp does not, which
    // is why the header cases below expect a and c without b.
    Automake() {
        for (const char* name : {"a.cpp", "b.cpp", "c.cpp", "h.h"}) {
            Scratch.Write(name, "int x;\n");
            Touch(name, 0);
        }
        Headers["a.cpp"] = {At("h.h")};
        Headers["c.cpp"] = {At("h.h")};
        // Headers is keyed by bare name, while a source that exists on disk arrives with its full
        // path. A source without an entry, such as b.cpp, gets an empty list and records just
        // itself.
        Library.Compile = [this](const std::string& Source) {
            Strings files{Source};
            for (const std::string& header : Headers[ExtractFileName(Source)])
                files.push_back(header);
            WriteObject(Source, ObjectRecording(files));
            return 1u;
        };
    }

    // The object of a source in the scratch folder.
    void WriteObject(const std::string& Source, const std::string& Content) {
        Scratch.Write(ChangeFileExt(ExtractFileName(Source), ".obj"), Content);
    }

    // One run of a fresh session: the sources it compiled.
    Strings Build(const std::string& CommandLine) {
        // The old session is destroyed before the next one is built; assigning alone would keep
        // both alive for a moment. Clearing the calls makes the returned list that of this run.
        Last.reset();
        Library.Calls.clear();
        Last = std::make_unique<TRecordingSession>(true);
        Last->SetOutput(Out, Err);
        Last->ParseCommandLine(CommandLine);
        Ok = Last->CompileAll();
        Strings sources;
        for (const auto& call : Library.Calls)
            sources.push_back(ExtractFileName(call.Source));
        return sources;
    }

    // Declared before Last, so the library outlives the session that uses it.
    FakeCompilerLibrary Library;
    // Headers each source reads, by the source's name.
    std::map<std::string, Strings> Headers;
    // Stays alive after Build returns, so a test can inspect the session's counters and object
    // list.
    std::unique_ptr<TRecordingSession> Last;
    bool Ok = false;
};

TEST_F(Automake, SecondRunCompilesNothingAndStillListsTheObjects) {
    ASSERT_EQ(Build("-automake a.cpp b.cpp"), (Strings{"a.cpp", "b.cpp"}));
    EXPECT_EQ(Build("-automake a.cpp b.cpp"), Strings{});
    EXPECT_TRUE(Ok);
    // Skipped sources do not count as compiled, yet their objects are listed in the order of the
    // sources.
    EXPECT_EQ(Last->FCompiledCount, 0);
    EXPECT_EQ(Last->FObjectFiles, (Strings{At("a.obj"), At("b.obj")}));
    EXPECT_EQ(Out.Text() + Err.Text(), "");
}

// What happens between two runs, and the sources the second one compiles.
struct ChangeCase {
    // Also becomes the test's name suffix, so it must be unique and consist of letters and digits.
    const char* Name;
    const char* First;
    // Null when the two command lines are the whole difference.
    std::function<void(Automake&)> Change;
    const char* Second;
    Strings Compiled;
};

void PrintTo(const ChangeCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class AutomakeChange : public Automake, public testing::WithParamInterface<ChangeCase> {};

TEST_P(AutomakeChange, RecompilesExactlyWhatIsStale) {
    const ChangeCase& c = GetParam();
    // No object exists yet, so the first run must compile everything; First therefore has to name
    // all three sources.
    ASSERT_EQ(Build(c.First).size(), 3u);
    if (c.Change)
        c.Change(*this);
    EXPECT_EQ(Build(c.Second), c.Compiled);
    EXPECT_TRUE(Ok);
}

const char* const Three = "-automake a.cpp b.cpp c.cpp";

// A header dated two seconds earlier is as stale as a later one: the recorded time must match, not
// merely be no newer. Among the options, a changed define or an added -O2 recompiles all, while a
// new order or a change among -w-par, -c, -q and -w recompiles nothing. Without -automake,
// up-to-date objects are compiled again.
INSTANTIATE_TEST_SUITE_P(
    Changes, AutomakeChange,
    testing::Values(
        ChangeCase{"HeaderTouched",
                   Three,
                   [](Automake& t) { t.Touch("h.h", 2); },
                   Three,
                   {"a.cpp", "c.cpp"}},
        ChangeCase{"HeaderNowOlder",
                   Three,
                   [](Automake& t) { t.Touch("h.h", -2); },
                   Three,
                   {"a.cpp", "c.cpp"}},
        ChangeCase{
            "SourceTouched", Three, [](Automake& t) { t.Touch("b.cpp", 2); }, Three, {"b.cpp"}},
        ChangeCase{
            "ObjectDeleted", Three, [](Automake& t) { t.Remove("b.obj"); }, Three, {"b.cpp"}},
        ChangeCase{"ObjectWithoutDependencies",
                   Three,
                   [](Automake& t) { t.Replace("c.obj", DependencyComment("")); },
                   Three,
                   {"c.cpp"}},
        ChangeCase{"DefineChanged",
                   "-automake -DFOO=1 a.cpp b.cpp c.cpp",
                   nullptr,
                   "-automake -DFOO=2 a.cpp b.cpp c.cpp",
                   {"a.cpp", "b.cpp", "c.cpp"}},
        ChangeCase{"OptimisationAdded",
                   Three,
                   nullptr,
                   "-automake -O2 a.cpp b.cpp c.cpp",
                   {"a.cpp", "b.cpp", "c.cpp"}},
        ChangeCase{"IgnoredOptionsChanged",
                   "-automake -w-par a.cpp b.cpp c.cpp",
                   nullptr,
                   "-automake -c -q -w a.cpp b.cpp c.cpp",
                   {}},
        ChangeCase{"OptionsReordered",
                   "-automake -O2 -v -DX a.cpp b.cpp c.cpp",
                   nullptr,
                   "-automake -DX -v -O2 a.cpp b.cpp c.cpp",
                   {}},
        ChangeCase{
            "AutomakeOff", Three, nullptr, "a.cpp b.cpp c.cpp", {"a.cpp", "b.cpp", "c.cpp"}}),
    [](const testing::TestParamInfo<ChangeCase>& Info) { return std::string(Info.param.Name); });

TEST_F(Automake, CompiledObjectCarriesTheExpectedOptions) {
    Build("-automake -O2 -DX a.cpp");
    TOmfFile object(At("a.obj"), nullptr);
    // -automake itself is not part of the recorded options. The two dependencies are a.cpp and
    // h.h.
    EXPECT_EQ(object.OptionsText(), "-O2 -DX");
    EXPECT_EQ(object.Dependencies().size(), 2u);
}

TEST_F(Automake, ObjectWithATrailerGetsNoSecondOne) {
    std::string written;
    Library.Compile = [&](const std::string& Source) {
        std::string object = ObjectRecording({Source});
        // The object already ends in records for "-B" while the command line also has -O2, so a
        // second set would show as extra bytes in the comparison.
        written = object + BuildOptionRecords("-B", int64_t(object.size()));
        WriteObject(Source, written);
        return 1u;
    };
    Build("-B -O2 a.cpp");
    EXPECT_EQ(Scratch.Read("a.obj"), written);
}

TEST_F(Automake, FailedCompileGetsNoRecordsAndLosesItsObject) {
    // The partial object is really on disk when the library answers 0, so its absence afterwards
    // proves a removal.
    Library.Compile = [this](const std::string& Source) {
        WriteObject(Source, "partial");
        return 0u;
    };
    Build("a.cpp");
    EXPECT_FALSE(Ok);
    EXPECT_FALSE(Scratch.Exists("a.obj"));
}

TEST_F(Automake, ObjectFolderCountsAsNoObject) {
    CreateDirectoryA(At("a.obj").c_str(), nullptr);
    // The fixture's own Compile would try to write a.obj, which is a folder here, so this one just
    // reports success.
    Library.Compile = [](const std::string&) { return 1u; };
    EXPECT_EQ(Build("-automake a.cpp"), Strings{"a.cpp"});
}

} // namespace
