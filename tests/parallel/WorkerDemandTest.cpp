// When a parallel run starts one more worker.
#include <gtest/gtest.h>

#include "parallel/WorkerDemand.h"

namespace {

struct TDemandCase {
    const char* Name;
    TWorkerDemand Demand;
    TWorkerStart Expected;
};

// Of a run of 16 processes; Compiling < 0 when the coordinator compiles none.
TWorkerDemand Demand(int Unclaimed, int Started, int Spare, int Finished, double FinishedMs,
                     double CompilingMs, int Ready = 0, double StartupMs = 0, int Wanted = 16) {
    TWorkerDemand demand;
    demand.Wanted = Wanted;
    demand.Unclaimed = Unclaimed;
    demand.Started = Started;
    demand.Spare = Spare;
    demand.Finished = Finished;
    demand.FinishedMs = FinishedMs;
    demand.Compiling = CompilingMs >= 0;
    demand.CompilingMs = CompilingMs >= 0 ? CompilingMs : 0;
    demand.Ready = Ready;
    demand.StartupMs = StartupMs;
    return demand;
}

const TDemandCase Cases[] = {
    {"NothingLeft", Demand(0, 0, 0, 5, 50, -1), TWorkerStart::Never},
    {"SpareWorkersCoverTheFilesLeft", Demand(2, 3, 2, 1, 1000, -1), TWorkerStart::Never},
    {"AllWorkersStarted", Demand(300, 16, 0, 10, 1000, -1), TWorkerStart::Never},
    {"NothingKnownYet", Demand(20, 0, 0, 0, 0, 0), TWorkerStart::Later},
    // 19 files of 5 ms: less than a worker's start-up.
    {"FewSmallFiles", Demand(19, 0, 0, 1, 5, 0), TWorkerStart::Later},
    {"ManySmallFiles", Demand(399, 0, 0, 1, 10, 0), TWorkerStart::Now},
    // 399 files of 10 ms shared by 40 processes: about 100 ms each.
    {"EnoughWorkersForTheWorkLeft", Demand(399, 39, 0, 1, 10, 0, 0, 0, 64), TWorkerStart::Later},
    // The first file has compiled for 30 ms: at least that per file.
    {"ALongFirstFile", Demand(39, 0, 0, 0, 0, 30), TWorkerStart::Now},
    {"ALongFileAmongShortOnes", Demand(10, 1, 0, 10, 50, 80), TWorkerStart::Now},
    {"ACompileThatEndedTellsNothingMore", Demand(10, 1, 0, 10, 50, -1), TWorkerStart::Later},
    // The run's own workers started in 400 ms: 30 files of 20 ms do not wait
    // for another.
    {"MeasuredStartupWins", Demand(30, 1, 0, 10, 200, -1, 1, 400), TWorkerStart::Later},
    {"MeasuredQuickStartup", Demand(30, 1, 0, 10, 200, -1, 1, 50), TWorkerStart::Now},
    // It starts while the coordinator compiles, to take a job when that ends.
    {"AllTheWorkersWhileTheCoordinatorCompiles", Demand(39, 1, 0, 0, 0, 300, 0, 0, 2),
     TWorkerStart::Now},
};

class WorkerDemand : public ::testing::TestWithParam<TDemandCase> {};

TEST_P(WorkerDemand, StartsAWorkerOnlyWhenTheWorkLeftOutlastsItsStartup) {
    EXPECT_EQ(DecideWorkerStart(GetParam().Demand), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerDemand, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TDemandCase>& Info) {
                             return std::string(Info.param.Name);
                         });

} // namespace
