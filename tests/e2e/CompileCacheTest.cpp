// The compile cache end to end on both back ends: a run with the cache shows,
// returns and leaves what the same run without it shows, returns and leaves
// in the same place, whatever the store holds; the run report counts what
// came from the store, and a source that came from it was not compiled.
#include <windows.h>

#include <algorithm>
#include <random>
#include <thread>
#include <tuple>

#include "CompilerRunFixture.h"
#include "RunComparison.h"

using namespace ferrule::test;

namespace {

using Strings = std::vector<std::string>;

// The report's cache figures of one run.
struct TCacheCounts {
    int64_t Hits = 0;
    int64_t Misses = 0;
    int64_t Stored = 0;

    bool operator==(const TCacheCounts& Other) const {
        return Hits == Other.Hits && Misses == Other.Misses && Stored == Other.Stored;
    }
};

void PrintTo(const TCacheCounts& Counts, std::ostream* Out) {
    *Out << "{hits " << Counts.Hits << ", misses " << Counts.Misses << ", stored " << Counts.Stored
         << "}";
}

// The files below Folder, by their path relative to it, with their bytes.
using TFolderFiles = std::map<std::string, std::string>;

void ListFiles(const std::string& Folder, const std::string& Prefix, TFolderFiles& Files) {
    for (const std::string& name : FilesIn(Folder))
        Files[Prefix + name] = ReadWholeFile(Folder + "\\" + name);
    for (const std::string& name : FilesIn(Folder, true))
        ListFiles(Folder + "\\" + name, Prefix + name + "\\", Files);
}

TFolderFiles FilesBelow(const std::string& Folder) {
    TFolderFiles files;
    ListFiles(Folder, "", files);
    return files;
}

void RemoveFolder(const std::string& Folder) {
    for (const std::string& name : FilesIn(Folder)) {
        SetFileAttributesA((Folder + "\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA((Folder + "\\" + name).c_str());
    }
    for (const std::string& name : FilesIn(Folder, true))
        RemoveFolder(Folder + "\\" + name);
    RemoveDirectoryA(Folder.c_str());
}

void WriteBytes(const std::string& Path, const std::string& Bytes) {
    for (size_t at = Path.find('\\', 3); at != std::string::npos; at = Path.find('\\', at + 1))
        CreateDirectoryA(Path.substr(0, at).c_str(), nullptr);
    HANDLE file = CreateFileA(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << Path;
    DWORD written = 0;
    WriteFile(file, Bytes.data(), DWORD(Bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Folder holds exactly Files.
void RestoreFolder(const std::string& Folder, const TFolderFiles& Files) {
    RemoveFolder(Folder);
    CreateDirectoryA(Folder.c_str(), nullptr);
    for (const auto& [name, bytes] : Files)
        WriteBytes(Folder + "\\" + name, bytes);
}

// One byte of the DOS stub's text changed: the module loads and runs as
// before, but its bytes are others.
void ChangeStubByte(const std::string& Module) {
    std::string bytes = ReadWholeFile(Module);
    const size_t at = bytes.find("This program cannot be run in DOS mode");
    ASSERT_NE(at, std::string::npos) << Module;
    bytes[at] = 't';
    WriteBytes(Module, bytes);
}

// The sources of the project, with fixed dates in March 2024 (Day), so that
// two set-ups give the same objects byte for byte. a.cpp and c.cpp include
// h.h, d.cpp warns, bad.cpp fails, file.cpp sees its own path, date.cpp,
// when.cpp's header and stamp.cpp the time of their compile.
const std::pair<const char*, const char*> ProjectFiles[] = {
    {"a.cpp", "#include \"h.h\"\nint a_value = H_VALUE;\n"},
    {"c.cpp", "#include \"h.h\"\nint c_value;\n"},
    {"d.cpp", "#warning careful\nint d_value;\n"},
    {"e.cpp", "int e_value;\n"},
    {"bad.cpp", "int b_value;\n#error broken\n"},
    {"file.cpp", "const char* f_name = __FILE__;\nint f_value;\n"},
    {"date.cpp", "const char* d_when = __DATE__;\nint w_value;\n"},
    {"when.cpp", "#include \"when.h\"\nint when_value;\n"},
    {"inc\\when.h", "const char* h_when = __TIME__;\n"},
    {"stamp.cpp", "const char* s_when = __TIMESTAMP__;\nint s_value;\n"},
    {"warn.cpp", "#include \"warn.h\"\nint warn_value;\n"},
    {"inc\\warn.h", "\n#warning in a header\n"},
    {"fileh.cpp", "#include \"fileh.h\"\nint fileh_value;\n"},
    {"inc\\fileh.h", "const char* h_name = __FILE__;\n"},
    {"inc\\h.h", "#define H_VALUE 1\n"},
    {"inc\\all.h", "#include \"h.h\"\nint from_all;\n"},
    {"forced.h", "int forced_value;\n"},
    {"dup\\e.cpp", "int dup_value;\nint dup_other;\n"},
};

const char* const FourSources = "a.cpp c.cpp d.cpp e.cpp";

class CacheRun : public CompilerRun {
protected:
    void SetUp() override { Installation = DistDir('x'); }

    // The project's files below Folder ("" or "one\\").
    void WriteCheckout(const std::string& Folder, int Day = 1) {
        for (const auto& [name, text] : ProjectFiles) {
            Project.Write(Folder + name, text);
            Project.SetTime(Folder + name, 2024, 3, Day, 12);
        }
        CreateDirectoryA((Project / (Folder + "first")).c_str(), nullptr);
    }

    std::string Store() const { return Project / "store"; }
    std::string CacheOption() const { return "-cache=\"" + Store() + "\" "; }

    // Runs the installation's ferrulecc in Folder with Arguments, the report
    // going to the project's r.json and none of the machine's cache variables
    // set; what it left in Folder, the sources it compiled and the report's
    // cache figures.
    TRunResult RunAt(const std::string& Folder, const std::string& Arguments,
                     EnvironmentOverrides Env = {}) {
        for (const char* name : {"FERRULECC_CACHE", "FERRULECC_CACHE_BASE", "FERRULECC_CACHE_SIZE"})
            Env.insert(Env.begin(), {name, ""});
        if (Project.Exists("r.json"))
            Project.Remove("r.json");
        const ProgramResult run = RunTracedIn(Folder,
                                              "\"" + Installation + "\\ferrulecc.exe\" -report=\"" +
                                                  (Project / "r.json") + "\" " + Arguments,
                                              Env);
        Compiled.clear();
        for (const std::string& source : CompiledSources())
            Compiled.push_back(source.substr(source.find_last_of('\\') + 1));
        const std::string json = Project.Exists("r.json") ? Project.Read("r.json") : "";
        Counts = {JsonNumber(json, "cache_hits"), JsonNumber(json, "cache_misses"),
                  JsonNumber(json, "cache_stored")};
        RemoteHits = JsonNumber(json, "cache_remote_hits");
        return Collected(run, Folder);
    }
    TRunResult Uncached(const std::string& Folder, const std::string& Arguments,
                        EnvironmentOverrides Env = {}) {
        return RunAt(Folder, Arguments, std::move(Env));
    }
    TRunResult Cached(const std::string& Folder, const std::string& Arguments,
                      EnvironmentOverrides Env = {}) {
        return RunAt(Folder, CacheOption() + Arguments, std::move(Env));
    }

    std::string Installation;
    // Of the last run.
    Strings Compiled;
    TCacheCounts Counts;
    int64_t RemoteHits = 0;
};

// What happens between the run that fills the store and the compared runs.
enum class TChange {
    None,
    HeaderChanged,
    // Other bytes of the same length under the same date.
    HeaderChangedInPlace,
    HeaderRemoved,
    // A new date, the same bytes: the stored object gets the header's new
    // date.
    HeaderTouched,
    // h.h appears in a folder that -Ifirst puts in front of inc.
    HeaderAddedEarlier,
    SourceChanged,
    ForcedHeaderChanged,
    // The runs use a copy of the installation: unchanged, or with one byte
    // of the back end or of the compiler library changed.
    CompilerCopied,
    BackEndChanged,
    LibraryChanged,
    // The copy has a configuration file with a define.
    ConfigurationAdded,
};

struct TCacheCase {
    const char* Name;
    const char* Arguments;
    // The store is filled first by a run with these arguments; nullptr:
    // the store is empty (cold).
    const char* Filled;
    TChange Change;
    // What the run with the cache compiles and counts.
    Strings Compiled;
    TCacheCounts Counts;
    // "NAME=value" in the environment of every run, or empty.
    const char* Variable = "";
    // Each compared run begins with the outputs the run that filled the store
    // left, instead of none.
    bool OutputsKept = false;
};

void PrintTo(const TCacheCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const std::string Four = std::string("-Iinc ") + FourSources;
const std::string FirstFour = std::string("-Ifirst -Iinc ") + FourSources;
const std::string DefineOne = std::string("-DV=1 -Iinc ") + FourSources;
const std::string DefineTwo = std::string("-DV=2 -Iinc ") + FourSources;
const std::string ForcedFour = std::string("-FIforced.h -Iinc ") + FourSources;
const std::string OtherForcedFour = std::string("-FIinc\\all.h -Iinc ") + FourSources;
const std::string PchFour = std::string("-pch=all.h -Iinc ") + FourSources;
const std::string AsmFour = std::string("-S -Iinc ") + FourSources;
const std::string AssembledFour = std::string("-B -Iinc ") + FourSources;
const std::string ParallelFour = std::string("-parallel=4 -Iinc ") + FourSources;
const Strings AllFour = {"a.cpp", "c.cpp", "d.cpp", "e.cpp"};

const TCacheCase CacheCases[] = {
    {"Cold", Four.c_str(), nullptr, TChange::None, AllFour, {0, 4, 4}},
    // d.cpp's warning is shown again, with its context, and counted.
    {"WarmWithAWarning", Four.c_str(), Four.c_str(), TChange::None, {}, {4, 0, 0}},
    {"HeaderChanged",
     Four.c_str(),
     Four.c_str(),
     TChange::HeaderChanged,
     {"a.cpp", "c.cpp"},
     {2, 2, 2}},
    {"HeaderChangedInPlace",
     Four.c_str(),
     Four.c_str(),
     TChange::HeaderChangedInPlace,
     {"a.cpp", "c.cpp"},
     {2, 2, 2}},
    // The sources that include it fail as they do without the cache.
    {"HeaderRemoved",
     Four.c_str(),
     Four.c_str(),
     TChange::HeaderRemoved,
     {"a.cpp", "c.cpp"},
     {2, 2, 0}},
    {"HeaderTouched", Four.c_str(), Four.c_str(), TChange::HeaderTouched, {}, {4, 0, 0}},
    {"HeaderAddedEarlierInTheIncludeOrder",
     FirstFour.c_str(),
     FirstFour.c_str(),
     TChange::HeaderAddedEarlier,
     {"a.cpp", "c.cpp"},
     {2, 2, 2}},
    {"DefineChanged", DefineTwo.c_str(), DefineOne.c_str(), TChange::None, AllFour, {0, 4, 4}},
    {"SourceChanged", Four.c_str(), Four.c_str(), TChange::SourceChanged, {"e.cpp"}, {3, 1, 1}},
    // Not stored: compiled again, with the same messages.
    {"ErrorNotStored",
     "-Iinc a.cpp bad.cpp e.cpp",
     "-Iinc a.cpp bad.cpp e.cpp",
     TChange::None,
     {"bad.cpp"},
     {2, 1, 0}},
    {"DateNotStored",
     "-Iinc a.cpp date.cpp when.cpp stamp.cpp",
     "-Iinc a.cpp date.cpp when.cpp stamp.cpp",
     TChange::None,
     {"date.cpp", "stamp.cpp", "when.cpp"},
     {1, 3, 0}},
    {"ForcedInclude", ForcedFour.c_str(), ForcedFour.c_str(), TChange::None, {}, {4, 0, 0}},
    {"ForcedIncludeChanged",
     ForcedFour.c_str(),
     ForcedFour.c_str(),
     TChange::ForcedHeaderChanged,
     AllFour,
     {0, 4, 4}},
    // Another file forced in front of the sources, with the one before
    // unchanged.
    {"ForcedIncludeOptionChanged",
     OtherForcedFour.c_str(),
     ForcedFour.c_str(),
     TChange::None,
     AllFour,
     {0, 4, 4}},
    // Both write e.obj: the last in the list wins, as it does without the
    // cache.
    {"TwoSourcesOneObject",
     "-Iinc e.cpp dup\\e.cpp a.cpp c.cpp d.cpp",
     "-Iinc e.cpp dup\\e.cpp a.cpp c.cpp d.cpp",
     TChange::None,
     {},
     {5, 0, 0}},
    // The header's own compile makes the precompiled header, outside the store.
    {"PrecompiledHeaderCold",
     PchFour.c_str(),
     nullptr,
     TChange::None,
     {"all.h.cpp", "a.cpp", "c.cpp", "d.cpp", "e.cpp"},
     {0, 4, 4}},
    {"PrecompiledHeaderWarm",
     PchFour.c_str(),
     PchFour.c_str(),
     TChange::None,
     {"all.h.cpp"},
     {4, 0, 0}},
    {"AssemblerSourceWarm", AsmFour.c_str(), AsmFour.c_str(), TChange::None, {}, {4, 0, 0}},
    {"AssembledWarm", AssembledFour.c_str(), AssembledFour.c_str(), TChange::None, {}, {4, 0, 0}},
    {"ParallelCold",
     ParallelFour.c_str(),
     nullptr,
     TChange::None,
     AllFour,
     {0, 4, 4},
     "FERRULECC_WORKERS_ONLY=1"},
    {"ParallelWarm",
     ParallelFour.c_str(),
     ParallelFour.c_str(),
     TChange::None,
     {},
     {4, 0, 0},
     "FERRULECC_WORKERS_ONLY=1"},
    {"CompilerCopied", Four.c_str(), Four.c_str(), TChange::CompilerCopied, {}, {4, 0, 0}},
    {"BackEndChanged", Four.c_str(), Four.c_str(), TChange::BackEndChanged, AllFour, {0, 4, 4}},
    {"LibraryChanged", Four.c_str(), Four.c_str(), TChange::LibraryChanged, AllFour, {0, 4, 4}},
    {"ConfigurationAdded",
     Four.c_str(),
     Four.c_str(),
     TChange::ConfigurationAdded,
     AllFour,
     {0, 4, 4}},
    // Hits and misses side by side in workers: the messages come in the
    // order of the sources.
    {"ParallelHeaderChanged",
     "-parallel=4 -Iinc a.cpp bad.cpp d.cpp c.cpp e.cpp",
     "-parallel=4 -Iinc a.cpp bad.cpp d.cpp c.cpp e.cpp",
     TChange::HeaderChanged,
     {"a.cpp", "bad.cpp", "c.cpp"},
     {2, 3, 2},
     "FERRULECC_WORKERS_ONLY=1"},
    // The run stops at the second source's error: the hits after it, whose
    // turn never came, are left without an object as the compiles would be.
    {"ParallelStoppedBeforeTheHits",
     "-parallel=4 -jb -Iinc a.cpp bad.cpp c.cpp d.cpp e.cpp",
     ParallelFour.c_str(),
     TChange::None,
     {"bad.cpp"},
     {4, 1, 0},
     "FERRULECC_WORKERS_ONLY=1"},
    // The same over the objects of an earlier build, which the hits (of a
    // header with a new date) would replace: those after the stop stay.
    {"ParallelStoppedBeforeTheHitsOverOldObjects",
     "-parallel=4 -jb -Iinc a.cpp bad.cpp c.cpp d.cpp e.cpp",
     ParallelFour.c_str(),
     TChange::HeaderTouched,
     {"bad.cpp"},
     {4, 1, 0},
     "FERRULECC_WORKERS_ONLY=1",
     true},
    // Fresh objects are skipped before any lookup; the stale ones, whose
    // header has only a new date, come from the store.
    {"AutomakeHeaderTouched",
     "-automake -Iinc a.cpp c.cpp d.cpp e.cpp",
     "-automake -Iinc a.cpp c.cpp d.cpp e.cpp",
     TChange::HeaderTouched,
     {},
     {2, 0, 0},
     "",
     true},
};

class CacheCase : public CacheRun,
                  public testing::WithParamInterface<std::tuple<TCacheCase, char>> {
protected:
    void Apply(TChange Change, char Backend) {
        auto touch = [this](const std::string& Name) { Project.SetTime(Name, 2024, 3, 5, 12); };
        switch (Change) {
        case TChange::None:
            break;
        case TChange::HeaderChanged:
            Project.Write("inc\\h.h", "#define H_VALUE 2\nint h_changed;\n");
            touch("inc\\h.h");
            break;
        case TChange::HeaderChangedInPlace:
            Project.Write("inc\\h.h", "#define H_VALUE 7\n");
            Project.SetTime("inc\\h.h", 2024, 3, 1, 12);
            break;
        case TChange::HeaderRemoved:
            Project.Remove("inc\\h.h");
            break;
        case TChange::HeaderTouched:
            touch("inc\\h.h");
            break;
        case TChange::HeaderAddedEarlier:
            Project.Write("first\\h.h", "#define H_VALUE 3\nint h_first;\n");
            touch("first\\h.h");
            break;
        case TChange::SourceChanged:
            Project.Write("e.cpp", "int e_value, e_changed;\n");
            touch("e.cpp");
            break;
        case TChange::ForcedHeaderChanged:
            Project.Write("forced.h", "int forced_value, forced_changed;\n");
            touch("forced.h");
            break;
        case TChange::CompilerCopied:
        case TChange::BackEndChanged:
        case TChange::LibraryChanged:
        case TChange::ConfigurationAdded:
            Installation = CopyOfDist(Backend, "install");
            if (Change == TChange::ConfigurationAdded)
                Project.Write("install\\bcc32.cfg", "-DFROM_CFG=1\n");
            if (Change == TChange::BackEndChanged)
                ChangeStubByte(Installation + (Backend == 'x' ? "\\comp32x.dll" : "\\comp32p.dll"));
            if (Change == TChange::LibraryChanged)
                ChangeStubByte(Installation + "\\bccide.dll");
            break;
        }
    }
};

TEST_P(CacheCase, ShowsReturnsAndLeavesWhatTheRunWithoutTheCacheDoes) {
    const TCacheCase& testCase = std::get<0>(GetParam());
    const char backend = std::get<1>(GetParam());
    Installation = DistDir(backend);
    WriteCheckout("");
    EnvironmentOverrides env;
    if (*testCase.Variable) {
        const std::string variable = testCase.Variable;
        env.emplace_back(variable.substr(0, variable.find('=')),
                         variable.substr(variable.find('=') + 1));
    }
    std::map<std::string, std::string> kept;
    if (testCase.Filled) {
        const TRunResult filled = Cached(Project.Path(), testCase.Filled, env);
        ASSERT_FALSE(Compiled.empty()) << "the run that fills the store compiles";
        if (testCase.OutputsKept)
            kept = filled.Outputs;
    }
    auto begin = [&] {
        RemoveOutputs(Project.Path());
        for (const auto& [name, bytes] : kept)
            Project.Write(name, bytes);
    };
    begin();
    Apply(testCase.Change, backend);

    const TFolderFiles storeBefore = FilesBelow(Store());
    const TRunResult without = Uncached(Project.Path(), testCase.Arguments, env);
    EXPECT_EQ(Counts, (TCacheCounts{0, 0, 0})) << "always in the report";
    EXPECT_EQ(RemoteHits, 0);
    EXPECT_TRUE(FilesBelow(Store()) == storeBefore) << "a run without the cache leaves the store";
    ASSERT_FALSE(without.Outputs.empty());
    begin();

    const TRunResult with = Cached(Project.Path(), testCase.Arguments, env);
    ExpectSameRun(with, without);
    EXPECT_EQ(Sorted(Compiled), Sorted(testCase.Compiled));
    EXPECT_EQ(Counts, testCase.Counts);
    EXPECT_EQ(RemoteHits, 0);
}

INSTANTIATE_TEST_SUITE_P(CompileCache, CacheCase,
                         testing::Combine(testing::ValuesIn(CacheCases), testing::Values('x', 'p')),
                         [](const testing::TestParamInfo<CacheCase::ParamType>& Info) {
                             return std::string(std::get<0>(Info.param).Name) + "_" +
                                    std::get<1>(Info.param);
                         });

// A second checkout of the same files at another path, dated otherwise.
enum class TBase { None, Given, InOtherLetterCase };

struct TCheckoutCase {
    const char* Name;
    TBase Base;
    Strings Compiled;
    TCacheCounts Counts;
};

void PrintTo(const TCheckoutCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// warn.cpp's header warns; file.cpp and fileh.cpp's header see their own path,
// which stays in the key.
const TCheckoutCase CheckoutCases[] = {
    {"WithTheBase", TBase::Given, {"file.cpp", "fileh.cpp"}, {4, 2, 2}},
    {"WithTheBaseInOtherLetterCase",
     TBase::InOtherLetterCase,
     {"file.cpp", "fileh.cpp"},
     {4, 2, 2}},
    {"WithoutABase",
     TBase::None,
     {"a.cpp", "c.cpp", "d.cpp", "file.cpp", "fileh.cpp", "warn.cpp"},
     {0, 6, 6}},
};

class SecondCheckout : public CacheRun,
                       public testing::WithParamInterface<std::tuple<TCheckoutCase, char>> {};

TEST_P(SecondCheckout, SharesTheEntriesOfTheFirstUnderACommonBase) {
    const TCheckoutCase& testCase = std::get<0>(GetParam());
    Installation = DistDir(std::get<1>(GetParam()));
    const std::string sources = "-Iinc a.cpp c.cpp d.cpp warn.cpp file.cpp fileh.cpp";
    WriteCheckout("one\\", 1);
    WriteCheckout("two\\", 2);
    auto base = [&](const std::string& Folder) {
        std::string path = Project / Folder;
        if (testCase.Base == TBase::InOtherLetterCase)
            CharUpperA(path.data());
        return testCase.Base == TBase::None ? std::string() : "-cache-base=\"" + path + "\" ";
    };
    Cached(Project / "one", base("one") + sources);
    ASSERT_EQ(Counts.Stored, 6);

    const TRunResult without = Uncached(Project / "two", base("two") + sources);
    ASSERT_NE(without.Err.find("inc\\warn.h"), std::string::npos) << without.Err;
    RemoveOutputs(Project / "two");
    const TRunResult with = Cached(Project / "two", base("two") + sources);
    ExpectSameRun(with, without);
    EXPECT_EQ(Sorted(Compiled), testCase.Compiled);
    EXPECT_EQ(Counts, testCase.Counts);

    // The objects written from the store are fresh where they are.
    const TRunResult automake = Cached(Project / "two", "-automake " + base("two") + sources);
    EXPECT_EQ(automake.ExitCode, 0u) << automake.Err;
    EXPECT_EQ(Compiled, Strings{});
    EXPECT_EQ(Counts, (TCacheCounts{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(CompileCache, SecondCheckout,
                         testing::Combine(testing::ValuesIn(CheckoutCases),
                                          testing::Values('x', 'p')),
                         [](const testing::TestParamInfo<SecondCheckout::ParamType>& Info) {
                             return std::string(std::get<0>(Info.param).Name) + "_" +
                                    std::get<1>(Info.param);
                         });

// Which store a run uses, by option and variable.
struct TStoreChoice {
    const char* Name;
    const char* Option;
    // "NAME=value"; <p> stands for the project's folder.
    const char* Variable;
    // The store's folder below the project, or "" for none.
    const char* Folder;
};

void PrintTo(const TStoreChoice& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const TStoreChoice StoreChoices[] = {
    {"Option", "-cache=<p>\\store", "", "store"},
    {"DefaultStore", "-cache", "", "appdata\\ferrule\\cache"},
    {"Variable", "", "FERRULECC_CACHE=<p>\\store", "store"},
    {"VariableForTheDefault", "", "FERRULECC_CACHE=1", "appdata\\ferrule\\cache"},
    {"VariableForNone", "", "FERRULECC_CACHE=0", ""},
    {"OptionForNoneWins", "-cache-", "FERRULECC_CACHE=<p>\\store", ""},
    {"OptionWins", "-cache=<p>\\other", "FERRULECC_CACHE=<p>\\store", "other"},
    {"Nothing", "", "", ""},
};

class StoreChoice : public CacheRun, public testing::WithParamInterface<TStoreChoice> {
protected:
    std::string Expanded(const std::string& Text) {
        const size_t at = Text.find("<p>");
        return at == std::string::npos ? Text
                                       : Text.substr(0, at) + Project.Path() + Text.substr(at + 3);
    }
};

TEST_P(StoreChoice, IsTheOneTheOptionOrElseTheVariableNames) {
    WriteCheckout("");
    const std::string variable = Expanded(GetParam().Variable);
    // The default store lies in the project's stand-in for the user's folder.
    EnvironmentOverrides env = {{"LOCALAPPDATA", Project / "appdata"}};
    if (!variable.empty())
        env.emplace_back(variable.substr(0, variable.find('=')),
                         variable.substr(variable.find('=') + 1));
    const std::string arguments = Expanded(GetParam().Option) + " -Iinc a.cpp e.cpp";
    for (int run = 0; run < 2; ++run) {
        RunAt(Project.Path(), arguments, env);
        RemoveOutputs(Project.Path());
    }
    const std::string folder = GetParam().Folder;
    const TCacheCounts expected = folder.empty() ? TCacheCounts{0, 0, 0} : TCacheCounts{2, 0, 0};
    EXPECT_EQ(Counts, expected);
    for (const char* candidate : {"store", "other", "appdata\\ferrule\\cache"})
        EXPECT_EQ(!FilesBelow(Project / candidate).empty(), candidate == folder) << candidate;
}

INSTANTIATE_TEST_SUITE_P(CompileCache, StoreChoice, testing::ValuesIn(StoreChoices),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The figure next to Word ("entries", "hits") in the -cache-stats output: the
// number in front of it or behind it on its line; -1 when there is none.
int64_t StatsFigure(const std::string& Out, const std::string& Word) {
    const std::regex before("([0-9]+)\\s*" + Word, std::regex::icase);
    const std::regex behind(Word + "\\w*\\s*[:=]?\\s*([0-9]+)", std::regex::icase);
    std::smatch match;
    for (const std::string& line : Lines(Out))
        if (std::regex_search(line, match, before) || std::regex_search(line, match, behind))
            return std::stoll(match[1]);
    return -1;
}

class CompileCacheCommands : public CacheRun {};

TEST_F(CompileCacheCommands, StatsZeroAndClearWorkWithoutSources) {
    WriteCheckout("");
    Cached(Project.Path(), "-Iinc a.cpp e.cpp");
    RemoveOutputs(Project.Path());
    Cached(Project.Path(), "-Iinc a.cpp e.cpp");
    ASSERT_EQ(Counts.Hits, 2);
    RemoveOutputs(Project.Path());

    // The entries of two sources: what each keeps may take more than one.
    TRunResult stats = Cached(Project.Path(), "-cache-stats");
    EXPECT_EQ(stats.ExitCode, 0u) << stats.Err;
    const int64_t entries = StatsFigure(stats.Out, "entr");
    EXPECT_GE(entries, 2) << stats.Out;
    EXPECT_EQ(StatsFigure(stats.Out, "hits"), 2) << stats.Out;
    EXPECT_EQ(StatsFigure(stats.Out, "misses"), 2) << stats.Out;
    EXPECT_TRUE(stats.Outputs.empty());

    TRunResult zero = Cached(Project.Path(), "-cache-zero");
    EXPECT_EQ(zero.ExitCode, 0u) << zero.Err;
    stats = Cached(Project.Path(), "-cache-stats");
    EXPECT_EQ(StatsFigure(stats.Out, "entr"), entries) << stats.Out;
    EXPECT_EQ(StatsFigure(stats.Out, "hits"), 0) << stats.Out;
    EXPECT_EQ(StatsFigure(stats.Out, "misses"), 0) << stats.Out;

    TRunResult clear = Cached(Project.Path(), "-cache-clear");
    EXPECT_EQ(clear.ExitCode, 0u) << clear.Err;
    stats = Cached(Project.Path(), "-cache-stats");
    EXPECT_EQ(StatsFigure(stats.Out, "entr"), 0) << stats.Out;
    Cached(Project.Path(), "-Iinc a.cpp e.cpp");
    EXPECT_EQ(Counts, (TCacheCounts{0, 2, 2}));
}

TEST_F(CompileCacheCommands, BadSizeOptionIsAnErrorNamingTheOption) {
    WriteCheckout("");
    for (const char* value : {"", "x", "10X", "-5", "1.5G", "99999999999999999999"}) {
        const TRunResult run =
            Cached(Project.Path(), std::string("-cache-size=") + value + " -Iinc a.cpp");
        EXPECT_EQ(run.ExitCode, 1u) << value;
        EXPECT_NE(run.Err.find("-cache-size"), std::string::npos) << value << ": " << run.Err;
        EXPECT_EQ(run.Outputs.size(), 0u) << value;
    }
}

TEST_F(CompileCacheCommands, BadSizeVariableWarnsAndTheRunUsesTheDefault) {
    WriteCheckout("");
    const TRunResult without = Uncached(Project.Path(), "-Iinc a.cpp e.cpp");
    RemoveOutputs(Project.Path());
    const TRunResult with =
        Cached(Project.Path(), "-Iinc a.cpp e.cpp", {{"FERRULECC_CACHE_SIZE", "lots"}});
    EXPECT_EQ(with.ExitCode, without.ExitCode);
    EXPECT_EQ(with.Out, without.Out);
    EXPECT_TRUE(with.Outputs == without.Outputs);
    const Strings warnings = Lines(with.Err);
    ASSERT_EQ(warnings.size(), 1u) << with.Err;
    EXPECT_NE(warnings[0].find("Warning"), std::string::npos) << with.Err;
    EXPECT_NE(warnings[0].find("FERRULECC_CACHE_SIZE"), std::string::npos) << with.Err;
    EXPECT_EQ(Counts.Stored, 2);
    const TRunResult stats =
        Cached(Project.Path(), "-cache-stats", {{"FERRULECC_CACHE_SIZE", "lots"}});
    // The default limit, 5 GiB, in bytes or in G.
    EXPECT_TRUE(
        stats.Out.find("5368709120") != std::string::npos ||
        std::regex_search(stats.Out, std::regex("\\b5(\\.0+)? ?Gi?B?\\b", std::regex::icase)))
        << stats.Out;
}

// The store's limit: twenty small sources of fixed dates, whose entries take
// a known number of bytes in a store without a limit.
class CompileCacheLimit : public CacheRun {
protected:
    void SetUp() override {
        CacheRun::SetUp();
        for (int i = 0; i < 20; ++i) {
            const std::string name = "s" + std::to_string(i) + ".cpp";
            Project.Write(name, "int v" + std::to_string(i) + "() { return " + std::to_string(i) +
                                    "; }\n");
            Project.SetTime(name, 2024, 3, 1, 12);
            Sources += name + " ";
        }
        Expected = Uncached(Project.Path(), Sources);
        RemoveOutputs(Project.Path());
        Cached(Project.Path(), Sources);
        RemoveOutputs(Project.Path());
        WholeBytes = StatsFigure(Cached(Project.Path(), "-cache-stats").Out, "bytes");
        ASSERT_GT(WholeBytes, 0);
        Cached(Project.Path(), "-cache-clear");
    }

    TRunResult CachedWithin(int64_t Limit) {
        return Cached(Project.Path(), "-cache-size=" + std::to_string(Limit) + " " + Sources);
    }

    std::string Sources;
    TRunResult Expected;
    int64_t WholeBytes = 0;
};

TEST_F(CompileCacheLimit, StoreBelowItsLimitKeepsEveryEntry) {
    ExpectSameRun(CachedWithin(2 * WholeBytes), Expected);
    EXPECT_EQ(Counts.Stored, 20);
    RemoveOutputs(Project.Path());
    ExpectSameRun(CachedWithin(2 * WholeBytes), Expected);
    EXPECT_EQ(Counts, (TCacheCounts{20, 0, 0}))
        << "the store of " << WholeBytes << " bytes under a limit of " << 2 * WholeBytes;
}

TEST_F(CompileCacheLimit, StorePastItsLimitShrinksWithinIt) {
    const int64_t limit = WholeBytes / 2;
    for (int run = 0; run < 2; ++run) {
        ExpectSameRun(CachedWithin(limit), Expected);
        RemoveOutputs(Project.Path());
        const int64_t bytes = StatsFigure(Cached(Project.Path(), "-cache-stats").Out, "bytes");
        EXPECT_LE(bytes, limit) << "run " << run;
        EXPECT_GT(bytes, 0) << "run " << run;
    }
}

// Faults of the store: what is left of it never gives a wrong object.
class CacheFault : public CacheRun, public testing::WithParamInterface<char> {
protected:
    void SetUp() override {
        Installation = DistDir(GetParam());
        WriteCheckout("");
        Expected = Uncached(Project.Path(), Sources);
        ASSERT_EQ(Expected.ExitCode, 0u) << Expected.Err;
        RemoveOutputs(Project.Path());
    }

    // a.cpp reads a header, d.cpp warns.
    const std::string Sources = "-Iinc a.cpp d.cpp";
    TRunResult Expected;
};

struct TDamage {
    const char* Name;
    std::string (*Apply)(const std::string& Bytes);
};

const TDamage Damages[] = {
    {"OneByteChanged",
     [](const std::string& Bytes) {
         std::string damaged = Bytes.empty() ? std::string("x") : Bytes;
         damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x20);
         return damaged;
     }},
    {"CutInHalf", [](const std::string& Bytes) { return Bytes.substr(0, Bytes.size() / 2); }},
    {"CutByOneByte",
     [](const std::string& Bytes) { return Bytes.substr(0, Bytes.size() ? Bytes.size() - 1 : 0); }},
    {"Emptied", [](const std::string&) { return std::string(); }},
    {"Removed", nullptr},
};

TEST_P(CacheFault, EveryFileOfTheStoreDamagedIsAMissAndReplaced) {
    Cached(Project.Path(), Sources);
    ASSERT_EQ(Counts.Stored, 2);
    RemoveOutputs(Project.Path());
    const TFolderFiles pristine = FilesBelow(Store());
    ASSERT_FALSE(pristine.empty());
    for (const auto& [name, bytes] : pristine)
        for (const TDamage& damage : Damages) {
            SCOPED_TRACE(name + ", " + damage.Name);
            RestoreFolder(Store(), pristine);
            if (damage.Apply)
                WriteBytes(Store() + "\\" + name, damage.Apply(bytes));
            else
                DeleteFileA((Store() + "\\" + name).c_str());
            ExpectSameRun(Cached(Project.Path(), Sources), Expected);
            EXPECT_EQ(Counts.Hits + Counts.Misses, 2);
            RemoveOutputs(Project.Path());
            ExpectSameRun(Cached(Project.Path(), Sources), Expected);
            EXPECT_EQ(Counts, (TCacheCounts{2, 0, 0})) << "the damaged entry was replaced";
            RemoveOutputs(Project.Path());
        }
}

TEST_P(CacheFault, StoreThatCannotBeCreatedWarnsOnceAndTheRunCompiles) {
    Project.Write("afile", "a file");
    for (const std::string& folder : {Project / "afile", Project / "afile\\store"}) {
        SCOPED_TRACE(folder);
        const TRunResult with = RunAt(Project.Path(), "-cache=\"" + folder + "\" " + Sources);
        EXPECT_EQ(with.ExitCode, Expected.ExitCode);
        EXPECT_EQ(with.Out, Expected.Out);
        EXPECT_TRUE(with.Outputs == Expected.Outputs);
        // One warning naming the folder, and the messages of the compiles.
        Strings lines = Lines(with.Err);
        const auto warning = std::find_if(lines.begin(), lines.end(), [&](const std::string& Line) {
            return Line.find(folder) != std::string::npos;
        });
        EXPECT_NE(warning, lines.end()) << "no line names the folder:\n" << with.Err;
        if (warning != lines.end()) {
            EXPECT_EQ(warning->rfind("Warning", 0), 0u) << *warning;
            lines.erase(warning);
            EXPECT_EQ(lines, Lines(Expected.Err));
        }
        EXPECT_EQ(Project.Read("afile"), "a file");
        RemoveOutputs(Project.Path());
    }
}

TEST_P(CacheFault, TwoRunsAtOnceOnOneStore) {
    WriteCheckout("one\\", 1);
    WriteCheckout("two\\", 2);
    const std::string sources = "-Iinc a.cpp c.cpp d.cpp e.cpp";
    auto base = [&](const std::string& Folder) {
        return "-cache-base=\"" + Project / Folder + "\" ";
    };
    const TRunResult one = Uncached(Project / "one", base("one") + sources);
    const TRunResult two = Uncached(Project / "two", base("two") + sources);
    RemoveOutputs(Project / "one");
    RemoveOutputs(Project / "two");
    // Compiles of 30 ms keep the runs side by side; each round begins cold.
    const EnvironmentOverrides slow = {{"STAGE_COMPILE_MS", "30"},
                                       {"MAKEFLAGS", ""},
                                       {"FERRULECC_CACHE", ""},
                                       {"FERRULECC_CACHE_BASE", ""},
                                       {"FERRULECC_CACHE_SIZE", ""}};
    const std::string program = "\"" + Installation + "\\ferrulecc.exe\" " + CacheOption();
    for (const char* mode : {"-parallel=1 ", "-parallel=1 ", "-parallel=4 "}) {
        SCOPED_TRACE(mode);
        RemoveFolder(Store());
        ProgramResult first, second;
        // Each run's timeline, shown when a run differs: which of its
        // sources came from the store.
        auto traced = [&](const std::string& Folder) {
            return "-trace=\"" + Project / (Folder + ".json") + "\" ";
        };
        std::thread other([&] {
            second = RunProgram(program + mode + traced("two") + base("two") + sources,
                                Project / "two", slow);
        });
        first = RunProgram(program + mode + traced("one") + base("one") + sources, Project / "one",
                           slow);
        other.join();
        ExpectSameRun(Collected(first, Project / "one"), one);
        ExpectSameRun(Collected(second, Project / "two"), two);
        if (HasFailure())
            for (const char* folder : {"one", "two"})
                ADD_FAILURE() << folder << "'s timeline:\n"
                              << ReadWholeFile(Project / (std::string(folder) + ".json"));
        RemoveOutputs(Project / "one");
        RemoveOutputs(Project / "two");
        // What they stored together serves both.
        ExpectSameRun(Cached(Project / "one", base("one") + sources), one);
        EXPECT_EQ(Counts, (TCacheCounts{4, 0, 0}));
        RemoveOutputs(Project / "one");
    }
}

// A file server whose clock runs behind stamps what a compile writes earlier
// than the compile began: here the assembler source of -B, which the faulty
// assembler backdates. It is the compile's output all the same, and a hit
// writes it.
TEST_P(CacheFault, OutputStampedBeforeItsCompileBeganIsKept) {
    Installation = CopyOfDistWithFaultyAssembler(GetParam(), "install");
    const EnvironmentOverrides env = {{"FAULTY_ASSEMBLER", "backdate=" + Project / "a.asm"}};
    const std::string sources = "-B -Iinc a.cpp e.cpp";
    const TRunResult expected = Uncached(Project.Path(), sources, env);
    ASSERT_EQ(expected.Outputs.count("a.asm"), 1u);
    RemoveOutputs(Project.Path());
    Cached(Project.Path(), sources, env);
    RemoveOutputs(Project.Path());
    ExpectSameRun(Cached(Project.Path(), sources, env), expected);
    EXPECT_EQ(Counts, (TCacheCounts{2, 0, 0}));
}

// Cold runs ended at random points: half of them at a time inside the run,
// half as soon as the store holds a given number of files, that is while the
// run stores. The runs after each give what a run without the cache gives.
TEST_P(CacheFault, RunsKilledWhileStoringNeverGiveAWrongObject) {
    const std::string sources = "-Iinc a.cpp c.cpp d.cpp e.cpp";
    const TRunResult expected = Uncached(Project.Path(), sources);
    RemoveOutputs(Project.Path());
    const DWORD start = GetTickCount();
    Cached(Project.Path(), sources);
    const unsigned long coldMs = std::max<DWORD>(GetTickCount() - start, 50);
    const size_t storeFiles = CountFilesBelow(Store());
    ASSERT_GT(storeFiles, 0u);
    RemoveOutputs(Project.Path());
    RemoveFolder(Store());

    std::mt19937 random(27);
    const std::string program = "\"" + Installation + "\\ferrulecc.exe\" " + CacheOption();
    const EnvironmentOverrides env = {{"MAKEFLAGS", ""},
                                      {"FERRULECC_CACHE", ""},
                                      {"FERRULECC_CACHE_BASE", ""},
                                      {"FERRULECC_CACHE_SIZE", ""}};
    const int rounds = 16;
    int ended = 0;
    for (int round = 0; round < rounds; ++round) {
        EndCondition when;
        std::string point;
        if (round % 2 == 0) {
            const unsigned long ms =
                std::uniform_int_distribution<unsigned long>(0, coldMs)(random);
            when = [ms](unsigned long Elapsed) { return Elapsed >= ms; };
            point = std::to_string(ms) + " ms into a run of " + std::to_string(coldMs);
        } else {
            const size_t files = std::uniform_int_distribution<size_t>(1, storeFiles)(random);
            when = [this, files](unsigned long) { return CountFilesBelow(Store()) >= files; };
            point = "at " + std::to_string(files) + " of " + std::to_string(storeFiles) +
                    " files in the store";
        }
        SCOPED_TRACE("ended " + point);
        ended += RunProgramEndedWhen(program + sources, Project.Path(), env, when).Ended;
        RemoveOutputs(Project.Path());
        for (const char* pass : {"after the end", "once more"}) {
            SCOPED_TRACE(pass);
            ExpectSameRun(Cached(Project.Path(), sources), expected);
            EXPECT_EQ(Counts.Hits + Counts.Misses, 4);
            RemoveOutputs(Project.Path());
        }
        EXPECT_EQ(Counts.Hits, 4) << "what the run after the end stored serves";
        // Every third round goes on over what the ends left.
        if (round % 3 != 2)
            RemoveFolder(Store());
    }
    // Runs that all ended by themselves would show nothing.
    EXPECT_GE(ended, rounds / 3);
}

INSTANTIATE_TEST_SUITE_P(CompileCache, CacheFault, testing::Values('x', 'p'),
                         [](const auto& Info) { return std::string(1, Info.param); });

} // namespace
