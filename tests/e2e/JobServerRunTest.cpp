// Under make -j<N>: a run takes make's job slots for its workers, never has
// more than N compiles under way at once, and gives every slot back however
// it ends. make_peer plays make; the stage library counts the compiles under
// way across the run's processes.
#include <regex>
#include <tuple>

#include "CompilerRunFixture.h"

using namespace ferrule::test;

namespace {

// What make_peer saw.
struct TPeerReport {
    unsigned ExitCode = 0;
    int Most = -1;
    int Compiles = -1;
    int FreeSlots = -1;
};

struct TJobServerCase {
    const char* Name;
    int Jobs;
    // make_peer's options before "--".
    const char* PeerOptions;
    const char* Arguments;
    unsigned ExitCode;
    // The most compiles at once, at most and at least.
    int MostAtOnce;
    int LeastAtOnce;
};

void PrintTo(const TJobServerCase& Case, std::ostream* Stream) {
    *Stream << Case.Name;
}

// Eight sources that compile for 200 ms each: a run in one process would take
// 1.6 s, so the run starts workers as far as it may.
const char Sources[] = "s1.c s2.c s3.c s4.c s5.c s6.c s7.c s8.c";

const TJobServerCase Cases[] = {
    {"TwoJobs", 2, "", "-q s1.c s2.c s3.c s4.c s5.c s6.c s7.c s8.c", 0, 2, 2},
    {"OlderForm", 3, "--makeflags= -j3 --jobserver-fds={name}",
     "-q s1.c s2.c s3.c s4.c s5.c s6.c s7.c s8.c", 0, 3, 2},
    {"OneJobIsOneCompileAtOnce", 1, "", "-q s1.c s2.c s3.c s4.c s5.c s6.c s7.c s8.c", 0, 1, 1},
    {"AnExplicitWorkerCountStaysWithinTheSlots", 2, "",
     "-q -parallel=6 s1.c s2.c s3.c s4.c s5.c s6.c s7.c s8.c", 0, 2, 2},
    {"AFailingCompile", 3, "", "-q s1.c s2.c bad.c s4.c s5.c s6.c s7.c s8.c", 1, 3, 2},
    {"StopOnError", 3, "", "-q -jb s1.c s2.c s3.c bad.c s5.c s6.c s7.c s8.c", 1, 3, 1},
    {"AFatalError", 3, "", "-q s1.c s2.c s3.c missing.c s5.c s6.c s7.c s8.c", 1, 3, 1},
    {"AnAbortByTheIde", 3, "--abort-after=3", "-q s1.c s2.c s3.c s4.c s5.c s6.c s7.c s8.c", 1, 3,
     1},
    // Without make's slots the same run has more at once: the bound above is
    // make's, not the workload's.
    {"WithoutMake", 2, "--makeflags=", "-q s1.c s2.c s3.c s4.c s5.c s6.c s7.c s8.c", 0, 8, 3},
};

} // namespace

class JobServerRun : public CompilerRun {
protected:
    void SetUp() override {
        for (int i = 1; i <= 8; ++i)
            Project.Write("s" + std::to_string(i) + ".c", "int v" + std::to_string(i) + ";\n");
        Project.Write("bad.c", "#error broken\n");
    }

    TPeerReport RunUnderMake(int Jobs, const std::string& PeerOptions, const std::string& Arguments,
                             char Backend, std::string* Out = nullptr, std::string* Err = nullptr) {
        const std::string command =
            "\"" + WindowsPath(FERRULE_TEST_BIN_DIR) + "\\make_peer.exe\" " + std::to_string(Jobs) +
            " \"" + PeerOptions + "\" -- \"" + DistDir(Backend) + "\\ferrulecc.exe\" " + Arguments;
        auto run = RunTraced(command, {{"STAGE_COMPILE_MS", "200"}});
        static const std::regex line("make_peer: exit ([0-9]+), most ([0-9]+) at once, ([0-9]+) "
                                     "compiles, ([0-9]+) slots free\r?\n$");
        std::smatch match;
        TPeerReport report;
        EXPECT_EQ(run.ExitCode, 0u) << run.Err;
        EXPECT_TRUE(std::regex_search(run.Out, match, line)) << run.Out << run.Err;
        if (match.size() == 5) {
            report = {static_cast<unsigned>(std::stoul(match[1])), std::stoi(match[2]),
                      std::stoi(match[3]), std::stoi(match[4])};
        }
        if (Out)
            *Out = WithoutTimes(run.Out.substr(0, run.Out.size() - match.length(0)));
        if (Err)
            *Err = run.Err;
        return report;
    }
};

class JobServerCases : public JobServerRun,
                       public ::testing::WithParamInterface<std::tuple<TJobServerCase, char>> {};

TEST_P(JobServerCases, NoMoreCompilesAtOnceThanMakeAllowsAndEverySlotBack) {
    const TJobServerCase& c = std::get<0>(GetParam());
    const TPeerReport report =
        RunUnderMake(c.Jobs, c.PeerOptions, c.Arguments, std::get<1>(GetParam()));
    EXPECT_EQ(report.ExitCode, c.ExitCode);
    EXPECT_LE(report.Most, c.MostAtOnce);
    EXPECT_GE(report.Most, c.LeastAtOnce);
    EXPECT_EQ(report.FreeSlots, c.Jobs - 1);
    EXPECT_GE(report.Compiles, 1);
    // A run that went to its end compiled every source.
    if (c.ExitCode == 0) {
        for (int i = 1; i <= 8; ++i)
            EXPECT_TRUE(Project.Exists("s" + std::to_string(i) + ".obj")) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, JobServerCases,
                         ::testing::Combine(::testing::ValuesIn(Cases),
                                            ::testing::Values('x', 'p')),
                         [](const ::testing::TestParamInfo<JobServerCases::ParamType>& Info) {
                             return std::string(std::get<0>(Info.param).Name) + "_" +
                                    std::get<1>(Info.param);
                         });

// A MAKEFLAGS whose job server cannot be used leaves the run as without make,
// quietly; -verbose tells why.
TEST_F(JobServerRun, AJobServerThatCannotBeUsedIsPassedOverQuietly) {
    const std::string arguments = std::string("-q ") + Sources;
    std::string plainOut, plainErr;
    TPeerReport plain = RunUnderMake(2, "--makeflags=", arguments, 'x', &plainOut, &plainErr);
    const std::pair<const char*, const char*> unusable[] = {
        {"--makeflags= -j2 --jobserver-auth=ferrule_no_such_semaphore",
         "semaphore \"ferrule_no_such_semaphore\" cannot be opened (error 2)"},
        {"--makeflags= -j2 --jobserver-auth=fifo:/tmp/GMfifo", "\"fifo:/tmp/GMfifo\" names no "
                                                               "semaphore"},
    };
    for (const auto& flags : unusable) {
        SCOPED_TRACE(flags.first);
        std::string out, err;
        TPeerReport report = RunUnderMake(2, flags.first, arguments, 'x', &out, &err);
        EXPECT_EQ(report.ExitCode, plain.ExitCode);
        EXPECT_EQ(out, plainOut);
        EXPECT_EQ(err, "");
        EXPECT_EQ(report.FreeSlots, 1);
        // As many at once as without make.
        EXPECT_GE(report.Most, 3);
        RunUnderMake(2, flags.first, "-verbose " + arguments, 'x', &out, &err);
        EXPECT_NE(err.find(std::string("Job server of make not used: ") + flags.second + "\r\n"),
                  std::string::npos)
            << err;
    }
}
