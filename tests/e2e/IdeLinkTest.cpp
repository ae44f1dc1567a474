// The link to an IDE plug-in, with ide_peer playing the plug-in: the status
// records on the pipe, the console while the pipe works and after it broke,
// and the abort region.
#include <windows.h>

#include <algorithm>
#include <random>

#include "CompilerRunFixture.h"
#include "ProcessList.h"
#include "StatusRecordReader.h"

using namespace ferrule::test;
using namespace std::string_literals;

namespace {

using Strings = std::vector<std::string>;

const char BrokenLine[] = "Internal Error: Statuspipe is broken.";

std::string Kinds(const std::vector<StatusRecord>& Records) {
    std::string kinds;
    for (const StatusRecord& record : Records)
        kinds += record.Kind;
    return kinds;
}

int Count(const std::string& Text, const std::string& Part) {
    int count = 0;
    for (size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1))
        ++count;
    return count;
}

// Lines of Text with "count" lines of a declaration each.
std::string Declarations(const std::string& Prefix, int Count) {
    std::string text;
    for (int i = 0; i < Count; ++i)
        text += "int " + Prefix + std::to_string(i) + ";\n";
    return text;
}

class IdeLinkRun : public CompilerRun {
protected:
    // Runs ferrulecc under the peer; "{pipe}" in Arguments is the handle.
    ProgramResult RunPeer(const std::string& PeerOptions, const std::string& Arguments,
                          EnvironmentOverrides Env = {}) {
        for (const char* stale : {"records.bin", "records.bin.info"})
            if (Project.Exists(stale))
                Project.Remove(stale);
        FerruleLine = "\"" + Program() + "\" " + Arguments;
        ProgramResult result =
            RunTraced("\"" + WindowsPath(FERRULE_TEST_BIN_DIR) + "\\ide_peer.exe\" \"" +
                          (Project / "records.bin") + "\" " + PeerOptions + " -- " + FerruleLine,
                      Env);
        Bytes = Project.Exists("records.bin") ? Project.Read("records.bin") : "";
        Records = ReadStatusRecords(Bytes);
        std::string info =
            Project.Exists("records.bin.info") ? Project.Read("records.bin.info") : "";
        PipeNumber = info.substr(0, info.find(' '));
        ProcessId =
            static_cast<uint32_t>(std::strtoul(info.c_str() + info.find(' ') + 1, nullptr, 10));
        return result;
    }

    // A record as the driver must send it.
    std::string Expected(char Kind, const std::string& Payload) const {
        std::string pid = "\x02"s;
        for (int shift = 0; shift < 32; shift += 8)
            pid += static_cast<char>((ProcessId >> shift) & 0xFF);
        return Kind + pid + Payload + '\0';
    }

    std::vector<StatusRecord> OfKind(char Kind) const {
        std::vector<StatusRecord> found;
        for (const StatusRecord& record : Records)
            if (record.Kind == Kind)
                found.push_back(record);
        return found;
    }

    // The files of the run, each with its records from its "N" up to the next.
    std::vector<std::pair<std::string, std::vector<StatusRecord>>> PerFile() const {
        std::vector<std::pair<std::string, std::vector<StatusRecord>>> files;
        for (const StatusRecord& record : Records)
            if (record.Kind == 'N')
                files.push_back({record.Text, {}});
            else if (!files.empty())
                files.back().second.push_back(record);
        return files;
    }

    // The objects workers wrote under names of their own and left behind.
    Strings WorkerObjectsLeft() const { return NamesMatching(Project.Path(), "*.~*"); }

    // After an aborted run: its end records went out, and it left no worker
    // running and no worker's object.
    void ExpectEndedCleanly(const std::string& Where) {
        const std::string kinds = Kinds(Records);
        EXPECT_GE(kinds.size(), 2u) << Where;
        EXPECT_EQ(kinds.substr(kinds.size() - 2), "NK") << Where;
        EXPECT_EQ(Records[Records.size() - 2].Text, "") << Where;
        EXPECT_EQ(ProcessesRunning(Program()), std::vector<DWORD>{}) << Where;
        EXPECT_EQ(WorkerObjectsLeft(), Strings{}) << Where;
    }

    // Aborts the run of three sources at random records and checks that only
    // the objects of finished sources exist and that -automake compiles the
    // others. Options go in front of the sources.
    void AbortAtRandomPoints(const std::string& Options, int Runs) {
        OwnCopy();
        const Strings sources = {"a.cpp", "b.cpp", "c.cpp"};
        for (const std::string& name : sources)
            Project.Write(name, Declarations(name.substr(0, 1), 22000));
        Project.Write("b.cpp", "#pragma message(\"half way\")\n" + Declarations("b", 22000));
        const std::string arguments = "-statuspipe={pipe} " + Options + "a.cpp b.cpp c.cpp";
        ASSERT_EQ(RunPeer("", arguments).ExitCode, 0u);
        // The records after the start records, up to the end records.
        const std::vector<StatusRecord> reference(Records.begin() + 3, Records.end() - 2);
        ASSERT_EQ(Kinds(reference).find('M') != std::string::npos, true) << Kinds(reference);

        std::mt19937 random(14);
        std::uniform_int_distribution<size_t> point(1, reference.size());
        for (int run = 0; run < Runs; ++run) {
            for (const std::string& name : sources)
                if (Project.Exists(name.substr(0, 1) + ".obj"))
                    Project.Remove(name.substr(0, 1) + ".obj");
            size_t at = point(random);
            auto aborted = RunPeer("--abort=*" + std::to_string(at), arguments);
            std::string where = "run " + std::to_string(run) + ", record " + std::to_string(at) +
                                " of " + Kinds(reference);
            EXPECT_EQ(aborted.ExitCode, 1u) << where;
            ExpectEndedCleanly(where);
            // The file the abort came in, and whether it was that file's last
            // record, sent after its object was written.
            size_t file = 0;
            for (size_t i = 0; i < at; ++i)
                file += reference[i].Kind == 'N';
            bool afterItsObject = at == reference.size() || reference[at].Kind == 'N';
            Strings unfinished;
            for (size_t i = 0; i < sources.size(); ++i) {
                std::string object = sources[i].substr(0, 1) + ".obj";
                bool expected = i + 1 < file || (i + 1 == file && afterItsObject);
                EXPECT_EQ(Project.Exists(object), expected) << object << ", " << where;
                if (Project.Exists(object))
                    EXPECT_EQ(SummariseObject(Project.Read(object)).Error, "") << object;
                else
                    unfinished.push_back(Project / sources[i]);
            }
            // In one process, for the order of the compiles.
            auto rebuilt = Run("-q -parallel=1 -automake a.cpp b.cpp c.cpp", Backend);
            EXPECT_EQ(rebuilt.ExitCode, 0u) << rebuilt.Err;
            EXPECT_EQ(CompiledSources(), unfinished) << where;
        }
    }

    // The ferrulecc.exe the peer starts: that of a copy of the dist folder
    // once OwnCopy was called, so that the processes of the runs are told
    // from those of other tests.
    std::string Program() const {
        return (Dist.empty() ? DistDir(Backend) : Dist) + "\\ferrulecc.exe";
    }
    void OwnCopy() { Dist = CopyOfDist(Backend, "dist"); }

    char Backend = 'x';
    std::string Dist;
    std::string FerruleLine;
    std::string Bytes;
    std::vector<StatusRecord> Records;
    std::string PipeNumber;
    uint32_t ProcessId = 0;
};

class IdeLink : public IdeLinkRun, public ::testing::WithParamInterface<char> {
protected:
    void SetUp() override { Backend = GetParam(); }
};

} // namespace

TEST_P(IdeLink, StartRecordsNameTheFolderAndTheRawCommandLine) {
    Project.Write("a.cpp", "int a;\n");
    // The configuration file goes in front of the arguments, not into "X".
    Project.Write("bcc32.cfg", "-w\n");
    auto result = RunPeer("", "-statuspipe={pipe} -c a.cpp");
    ASSERT_EQ(result.ExitCode, 0u) << result.Out << result.Err;
    ASSERT_GE(Records.size(), 3u) << Kinds(Records);
    std::string commandLine = FerruleLine;
    commandLine.replace(commandLine.find("{pipe}"), 6, PipeNumber);
    EXPECT_EQ(Records[0].Bytes, Expected('S', ""));
    EXPECT_EQ(Records[1].Bytes, Expected('D', Project.Path()));
    EXPECT_EQ(Records[2].Bytes, Expected('X', commandLine));
    EXPECT_EQ(Kinds(Records), "SDXNPNK");
    EXPECT_EQ(Records[3].Bytes, Expected('N', Project / "a.cpp"));
    EXPECT_EQ(Records[5].Bytes, Expected('N', ""));
    EXPECT_EQ(Records[6].Bytes, Expected('K', ""));
    EXPECT_EQ(Bytes.size(), [&] {
        size_t total = 0;
        for (const StatusRecord& record : Records)
            total += record.Bytes.size();
        return total;
    }());
}

TEST_P(IdeLink, EachCompiledFileSendsItsNameAndLastlyItsLineCount) {
    Project.Write("h.h", Declarations("h", 4));
    Project.Write("a.cpp", "#include \"h.h\"\n" + Declarations("a", 20000));
    Project.Write("b.cpp", Declarations("b", 3));
    auto result = RunPeer("", "-statuspipe={pipe} a.cpp b.cpp");
    ASSERT_EQ(result.ExitCode, 0u) << result.Out << result.Err;
    auto files = PerFile();
    ASSERT_EQ(files.size(), 3u) << Kinds(Records); // the empty "N" ends the run
    EXPECT_EQ(files[0].first, Project / "a.cpp");
    EXPECT_EQ(files[1].first, Project / "b.cpp");
    EXPECT_EQ(files[2].first, "");
    const int lines[] = {20005, 3};
    for (int i = 0; i < 2; ++i) {
        const auto& records = files[i].second;
        ASSERT_FALSE(records.empty());
        for (const StatusRecord& record : records) {
            EXPECT_EQ(record.Kind, 'P');
            EXPECT_EQ(record.Text, "") << "no header names without the switch";
            EXPECT_EQ(record.ProcessId, ProcessId);
        }
        EXPECT_EQ(records.back().Integers, std::vector<int32_t>{lines[i]}) << files[i].first;
    }
    // The large file reports progress on the way.
    EXPECT_GE(files[0].second.size(), 2u);
    EXPECT_EQ(files[2].second.size(), 1u); // "K"
    // Lines are counted for the plug-in without -verbose.
    EXPECT_NE(Lines(result.Out).back().find("20008 lines in 2 files"), std::string::npos)
        << result.Out;
}

TEST_P(IdeLink, ErrorsGoToThePipeAndOnlyContextLinesToTheConsole) {
    Project.Write("a.cpp", "int a;\n");
    Project.Write("b.cpp", "int b;\n#error broken\n");
    auto result = RunPeer("", "-statuspipe={pipe} a.cpp b.cpp");
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_EQ(result.Err, "");
    auto out = Lines(result.Out);
    ASSERT_EQ(out.size(), 3u) << result.Out;
    EXPECT_EQ(out[0].rfind("Ferrule", 0), 0u);
    EXPECT_EQ(out[1], "b.cpp:");
    EXPECT_EQ(out[2], "1 errors, 0 warnings");

    auto messages = OfKind('M');
    auto error = std::find_if(messages.begin(), messages.end(),
                              [](const StatusRecord& m) { return m.Integers[0] == 2; });
    ASSERT_NE(error, messages.end()) << Kinds(Records);
    // What the library reported, as the trace shows it.
    auto traced = Traced("OnMessage");
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_NE(traced[0].find("\"" + error->Text + "\""), std::string::npos) << traced[0];
    EXPECT_EQ(error->Text.rfind("E", 0), 0u);
    int number = std::atoi(error->Text.c_str() + 1);
    std::string expected =
        Expected('M', "\x02\x02\x00\x00\x00"s +                                       // kind 2
                          "\x02"s + char(number & 0xFF) +                             // number
                          char(number >> 8) + "\x00\x00"s + "\x02\x02\x00\x00\x00"s + // line 2
                          "\x02\x00\x00\x00\x00"s +                                   // context
                          error->Name + '\x01' + error->Text);
    EXPECT_EQ(error->Bytes, expected);
    EXPECT_NE(error->Name.find("b.cpp"), std::string::npos);
    EXPECT_EQ(error->Name.find('/'), std::string::npos);
    // The context line that introduces the file's messages went both ways.
    EXPECT_EQ(messages.front().Integers[2], 0);
    EXPECT_NE(messages.front().Name.find("b.cpp"), std::string::npos);
    EXPECT_FALSE(Project.Exists("b.obj"));
}

TEST_P(IdeLink, EditorsMessageFormChangesTheConsoleNotTheRecords) {
    Project.Write("inc\\bad.h", "\n#error broken\n");
    Project.Write("b.cpp", "#include \"bad.h\"\nint b;\n");
    std::vector<std::vector<StatusRecord>> messages;
    std::vector<std::string> contexts;
    for (const char* form : {"", "-messages=msvc "}) {
        auto result = RunPeer("", std::string(form) + "-Iinc -statuspipe={pipe} b.cpp");
        EXPECT_EQ(result.ExitCode, 1u);
        messages.push_back(OfKind('M'));
        auto out = Lines(result.Out);
        ASSERT_EQ(out.size(), 4u) << result.Out;
        contexts.push_back(out[2]);
    }
    EXPECT_EQ(contexts[0].rfind("b.cpp 1: #include ", 0), 0u) << contexts[0];
    EXPECT_EQ(contexts[1].rfind("b.cpp(1): note: #include ", 0), 0u) << contexts[1];
    ASSERT_EQ(messages[1].size(), messages[0].size());
    ASSERT_GE(messages[0].size(), 3u) << "introduction, error, context";
    for (size_t i = 0; i < messages[0].size(); ++i) {
        EXPECT_EQ(messages[1][i].Integers, messages[0][i].Integers) << i;
        EXPECT_EQ(messages[1][i].Name, messages[0][i].Name) << i;
        EXPECT_EQ(messages[1][i].Text, messages[0][i].Text) << i;
    }
}

TEST_P(IdeLink, HeaderNamesOnlyWithTheSwitchOrItsVariable) {
    Project.Write("big.h", Declarations("h", 15000));
    Project.Write("a.cpp", "#include \"big.h\"\nint a;\n");
    struct Case {
        const char* Switch;
        const char* Variable;
        bool Named;
    } cases[] = {
        {"", "", false}, {"-sendheaderfiles ", "", true}, {"", "1", true}, {"", "0", false}};
    for (const Case& c : cases) {
        EnvironmentOverrides env;
        env.emplace_back("FERRULECC_SENDHEADERFILES", c.Variable);
        auto result = RunPeer("", "-statuspipe={pipe} "s + c.Switch + "a.cpp", env);
        ASSERT_EQ(result.ExitCode, 0u) << result.Err;
        auto progress = OfKind('P');
        ASSERT_GE(progress.size(), 2u) << Kinds(Records);
        Strings names;
        for (const StatusRecord& record : progress)
            names.push_back(record.Text);
        Strings expected = c.Named ? Strings{"big.h", "a.cpp"} : Strings{"", ""};
        EXPECT_EQ(names.front(), expected[0]) << c.Switch << c.Variable;
        EXPECT_EQ(names.back(), expected[1]) << c.Switch << c.Variable;
    }
}

TEST_P(IdeLink, EnvironmentHandsThePipeOverAndTheOptionZeroOverridesIt) {
    Project.Write("a.cpp", "int a;\n#error broken\n");
    auto piped = RunPeer("--env", "a.cpp");
    EXPECT_EQ(Kinds(Records).substr(0, 4), "SDXN");
    EXPECT_EQ(Kinds(Records).substr(Kinds(Records).size() - 2), "NK");
    EXPECT_EQ(piped.Err, "");

    auto overridden = RunPeer("--env", "-statuspipe=0 a.cpp");
    EXPECT_EQ(Bytes, "");
    EXPECT_NE(overridden.Err.find("Error E"), std::string::npos) << overridden.Err;
    EXPECT_EQ(overridden.ExitCode, 1u);
}

TEST_P(IdeLink, FilesThatAutomakeSkipsSendNothing) {
    Project.Write("a.cpp", "int a;\n");
    Project.Write("b.cpp", "int b;\n");
    ASSERT_EQ(Run("-q a.cpp b.cpp", GetParam()).ExitCode, 0u);
    Project.Remove("b.obj");
    auto result = RunPeer("", "-statuspipe={pipe} -automake a.cpp b.cpp");
    EXPECT_EQ(result.ExitCode, 0u) << result.Err;
    EXPECT_EQ(Kinds(Records), "SDXNPNK");
    EXPECT_EQ(OfKind('N').front().Text, Project / "b.cpp");
}

TEST_P(IdeLink, HelpScreenSendsNoEndRecords) {
    Project.Write("a.cpp", "int a;\n");
    // Help asked for while parsing, and help for an option the compiler refuses.
    auto asked = RunPeer("", "-statuspipe={pipe} -h a.cpp");
    EXPECT_EQ(asked.ExitCode, 1u);
    EXPECT_EQ(Bytes, "");
    auto refused = RunPeer("", "-statuspipe={pipe} -zz a.cpp");
    EXPECT_EQ(refused.ExitCode, 1u);
    EXPECT_NE(refused.Out.find("Additional options:"), std::string::npos);
    EXPECT_EQ(Kinds(Records), "SDXN");
}

TEST_P(IdeLink, ReaderThatGoesAwayTurnsTheRestIntoAConsoleRun) {
    Project.Write("a.cpp", "int a;\n");
    Project.Write("b.cpp", "int b;\n#error in b\n");
    Project.Write("c.cpp", "int c;\n#error in c\n");
    auto result = RunPeer("--close=N2", "-statuspipe={pipe} a.cpp b.cpp c.cpp");
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_EQ(Kinds(Records), "SDXNPN");
    EXPECT_EQ(Count(result.Err, BrokenLine), 1) << result.Err;
    // What b's record would have carried comes on the console, and c's as well.
    EXPECT_NE(result.Err.find("b.cpp 2: "), std::string::npos) << result.Err;
    EXPECT_NE(result.Err.find("c.cpp 2: "), std::string::npos) << result.Err;
    EXPECT_EQ(Lines(result.Out).back(), "2 errors, 0 warnings");
    EXPECT_EQ(CompiledSources().size(), 3u);
    EXPECT_TRUE(Project.Exists("a.obj"));
}

namespace {

struct NoPipeCase {
    const char* Name;
    const char* PeerOptions;
    const char* Option;
    const char* Variable; // FERRULECC_STATUSPIPE
    bool Attempted;       // a record was attempted: the broken-pipe line
};

void PrintTo(const NoPipeCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class NoPipe : public IdeLinkRun,
               public ::testing::WithParamInterface<std::tuple<char, NoPipeCase>> {
protected:
    void SetUp() override { Backend = std::get<0>(GetParam()); }
};

} // namespace

TEST_P(NoPipe, IsAConsoleRunNeverACrashOrAHang) {
    const NoPipeCase& c = std::get<1>(GetParam());
    Project.Write("a.cpp", "int a;\n#error broken\n");
    Project.Write("b.cpp", "int b;\n");
    EnvironmentOverrides env;
    env.emplace_back("FERRULECC_STATUSPIPE", c.Variable);
    auto result = RunPeer(c.PeerOptions, "-q "s + c.Option + " a.cpp b.cpp", env);
    EXPECT_EQ(result.ExitCode, 1u) << result.Err;
    EXPECT_EQ(Count(result.Err, BrokenLine), c.Attempted ? 1 : 0) << result.Err;
    EXPECT_NE(result.Err.find("Error E"), std::string::npos) << result.Err;
    EXPECT_EQ(Lines(result.Out), (Strings{"a.cpp:", "1 errors, 0 warnings"})) << result.Out;
    EXPECT_EQ(Bytes, "") << "nothing reaches the peer, nor the file handed over";
    EXPECT_TRUE(Project.Exists("b.obj"));
}

INSTANTIATE_TEST_SUITE_P(
    Handles, NoPipe,
    ::testing::Combine(
        ::testing::Values('x', 'p'),
        ::testing::Values(NoPipeCase{"NotANumber", "", "-statuspipe=4x", "", false},
                          NoPipeCase{"Zero", "", "-statuspipe=0", "", false},
                          NoPipeCase{"VariableNotANumber", "", "", "pipe", false},
                          NoPipeCase{"NoHandle", "", "-statuspipe=4000000", "", true},
                          NoPipeCase{"ClosedHandle", "--closed", "-statuspipe={pipe}", "", true},
                          NoPipeCase{"FileHandle", "--file", "-statuspipe={pipe}", "", true},
                          NoPipeCase{"FileHandleInTheVariable", "--file --env", "", "", true})),
    [](const auto& Info) {
        return std::string(1, std::get<0>(Info.param)) + "_" + std::get<1>(Info.param).Name;
    });

TEST_P(IdeLink, AbortAsTheSecondOfThreeFilesStartsKeepsOnlyTheFirstObject) {
    OwnCopy();
    for (const char* name : {"a", "b", "c"})
        Project.Write(name + ".cpp"s, "int "s + name + ";\n");
    for (const std::string parallel : {"-parallel=1 ", "-parallel=4 "}) {
        for (const char* object : {"a.obj", "b.obj", "c.obj"})
            if (Project.Exists(object))
                Project.Remove(object);
        auto result = RunPeer("--abort=N2", "-statuspipe={pipe} " + parallel + "a.cpp b.cpp c.cpp");
        EXPECT_EQ(result.ExitCode, 1u) << parallel << result.Out << result.Err;
        if (parallel == "-parallel=1 ") {
            EXPECT_EQ(CompiledSources(), Strings{Project / "a.cpp"});
        }
        EXPECT_TRUE(Project.Exists("a.obj")) << parallel;
        EXPECT_FALSE(Project.Exists("b.obj")) << parallel;
        EXPECT_FALSE(Project.Exists("c.obj")) << parallel;
        // The end records still go out.
        EXPECT_EQ(Kinds(Records), "SDXNPNNK") << parallel;
        EXPECT_EQ(Lines(result.Out).back(), "0 errors, 0 warnings") << parallel;
        ExpectEndedCleanly(parallel);
    }
}

TEST_P(IdeLink, AbortAtRandomPointsLeavesOnlyFinishedObjects) {
    AbortAtRandomPoints("-parallel=1 ", 30);
}

TEST_P(IdeLink, AbortAtRandomPointsOfAParallelRunLeavesOnlyFinishedObjects) {
    AbortAtRandomPoints("-parallel=4 ", 30);
}

// The stage back end pauses in the object of the large source; the peer sets
// the abort byte then, while nothing arrives from the workers.
TEST_P(IdeLink, AbortWhileAParallelRunWaitsForItsWorkersEndsThemAndKeepsNoUnfinishedObject) {
    OwnCopy();
    const Strings sources = {"a.cpp", "big.cpp", "c.cpp", "d.cpp"};
    Project.Write("a.cpp", "int a;\n");
    std::string big;
    for (int i = 0; i < 3000; ++i)
        big += "void function_" + std::to_string(100000 + i) + std::string(200, 'x') + "() {}\n";
    Project.Write("big.cpp", big);
    Project.Write("c.cpp", "int c;\n");
    Project.Write("d.cpp", "int d;\n");
    // Only the large object gets that far; workers only, so that big.cpp is a
    // worker's whatever the timing.
    EnvironmentOverrides env = {{"STAGE_OUTPUT_CHECK", "200000"},
                                {"STAGE_OUTPUT_PAUSE", Project / "pause.flag"},
                                {"FERRULECC_WORKERS_ONLY", "1"}};
    auto result = RunPeer("\"--abort-on-file=" + (Project / "pause.flag") + "\"",
                          "-statuspipe={pipe} -parallel=4 a.cpp big.cpp c.cpp d.cpp", env);
    EXPECT_EQ(result.ExitCode, 1u) << result.Out << result.Err;
    ExpectEndedCleanly("");
    // The paused compile was ended, not waited for: its library call never
    // returned, and nothing it met after the pause is shown.
    const Strings compiled = CompiledSources();
    EXPECT_EQ(std::count(compiled.begin(), compiled.end(), Project / "big.cpp"), 0);
    EXPECT_EQ(result.Err, "");
    // The paused compile never finished, nor did a file after it.
    for (const char* object : {"big.obj", "c.obj", "d.obj"})
        EXPECT_FALSE(Project.Exists(object)) << object;
    // The small first file is finished as soon as the large one's turn came
    // (that is the rule; in practice it always comes before the pause).
    Strings named, unfinished;
    for (const StatusRecord& record : OfKind('N'))
        named.push_back(record.Text);
    const bool bigBegun = std::count(named.begin(), named.end(), Project / "big.cpp") == 1;
    EXPECT_EQ(Project.Exists("a.obj"), bigBegun) << Kinds(Records);
    for (const std::string& source : sources)
        if (!Project.Exists(source.substr(0, source.find('.')) + ".obj"))
            unfinished.push_back(Project / source);
    auto rebuilt = Run("-q -parallel=1 -automake a.cpp big.cpp c.cpp d.cpp", Backend);
    EXPECT_EQ(rebuilt.ExitCode, 0u) << rebuilt.Err;
    EXPECT_EQ(CompiledSources(), unfinished);
}

TEST_P(IdeLink, WorkerProcessesSendNothingAndTheRunSendsWhatOneProcessSends) {
    Project.Write("h.h", Declarations("h", 4));
    Project.Write("a.cpp", "#include \"h.h\"\n" + Declarations("a", 20000));
    Project.Write("b.cpp", "#warning careful\nint b;\n#error broken\n");
    Project.Write("c.cpp", "#include \"h.h\"\n" + Declarations("c", 3));
    // Kind, payload text and message fields: the process ids differ by run.
    auto sent = [this] {
        Strings records;
        for (const StatusRecord& record : Records) {
            EXPECT_EQ(record.ProcessId, ProcessId) << "a record of another process";
            std::string fields;
            for (int32_t value : record.Integers)
                fields += std::to_string(value) + ",";
            records.push_back(record.Kind + fields + record.Name + "|" + record.Text);
        }
        return records;
    };
    auto single = RunPeer("", "-statuspipe={pipe} -sendheaderfiles -parallel=1 a.cpp b.cpp c.cpp");
    Strings singleRecords = sent();
    auto parallel =
        RunPeer("", "-statuspipe={pipe} -sendheaderfiles -parallel=3 a.cpp b.cpp c.cpp");
    EXPECT_EQ(parallel.ExitCode, single.ExitCode);
    EXPECT_EQ(single.ExitCode, 1u);
    EXPECT_EQ(parallel.Out, single.Out);
    EXPECT_EQ(parallel.Err, single.Err);
    Strings parallelRecords = sent();
    // "X" carries the command line, which differs by the option.
    ASSERT_GT(parallelRecords.size(), 2u);
    EXPECT_NE(parallelRecords[2].find("-parallel=3"), std::string::npos);
    parallelRecords[2] = singleRecords[2];
    EXPECT_EQ(parallelRecords, singleRecords);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, IdeLink, ::testing::Values('x', 'p'),
                         [](const auto& Info) { return std::string(1, Info.param); });
