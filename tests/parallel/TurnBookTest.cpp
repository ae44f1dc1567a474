// The order of a parallel run, without processes: hand-outs in list order,
// or the costliest first, within the run's processes, the run's own compile of a file no worker
// took by its turn, workers that end, and the files a precompiled header switched off takes back.
#include <gtest/gtest.h>

#include "parallel/TurnBook.h"

namespace {

// Hands Worker its next job; -1 when there is none.
int Next(TTurnBook& Book, int Worker, bool* WithPch = nullptr) {
    THandOut handOut;
    if (!Book.NextHandOut(Worker, handOut))
        return -1;
    EXPECT_EQ(handOut.Worker, Worker);
    if (WithPch)
        *WithPch = handOut.WithPch;
    return handOut.Job;
}

int ReadyWorker(TTurnBook& Book) {
    const int worker = Book.AddWorker();
    Book.WorkerReady(worker);
    return worker;
}

TEST(TurnBook, HandsOutInListOrderPassingSkippedFiles) {
    TTurnBook book({false, true, false, false}, 0, 4, false, false);
    EXPECT_EQ(book.Unclaimed(), 3);
    const int w = ReadyWorker(book);
    EXPECT_EQ(Next(book, w), 0);
    EXPECT_EQ(Next(book, w), -1) << "busy";
    book.RecordArrived(w, true);
    EXPECT_EQ(Next(book, w), 2);
    book.RecordArrived(w, true);
    EXPECT_EQ(Next(book, w), 3);
    book.RecordArrived(w, true);
    EXPECT_EQ(Next(book, w), -1);
    EXPECT_EQ(book.Unclaimed(), 0);
}

TEST(TurnBook, AWorkerStillStartingTakesNothing) {
    TTurnBook book({false}, 0, 4, false, false);
    const int w = book.AddWorker();
    EXPECT_EQ(Next(book, w), -1);
    EXPECT_EQ(book.SpareWorkers(), 1);
    book.WorkerReady(w);
    EXPECT_EQ(Next(book, w), 0);
    EXPECT_EQ(book.SpareWorkers(), 0);
}

TEST(TurnBook, TheRunsOwnCompileIsOneOfItsProcesses) {
    TTurnBook book({false, false, false}, 0, 2, false, false);
    const int a = ReadyWorker(book), b = ReadyWorker(book);
    ASSERT_EQ(book.Step(), TTurnStep::CompileHere) << "no worker took the first file";
    EXPECT_TRUE(book.CompilingHere());
    EXPECT_EQ(Next(book, a), 1);
    EXPECT_EQ(Next(book, b), -1) << "two compile already";
    book.CompiledHere();
    book.EndTurn();
    EXPECT_EQ(Next(book, b), 2);
    EXPECT_EQ(book.Step(), TTurnStep::Replay);
}

struct TStepCase {
    const char* Name;
    bool WorkersOnly;
    bool HandedOut;
    TTurnStep Expected;
};

class TurnSteps : public ::testing::TestWithParam<TStepCase> {};

TEST_P(TurnSteps, AFileGoesToTheRunsOwnProcessOnlyWhenNoWorkerTookIt) {
    const TStepCase& c = GetParam();
    TTurnBook book({false, false}, 0, 4, false, c.WorkersOnly);
    const int w = ReadyWorker(book);
    if (c.HandedOut) {
        ASSERT_EQ(Next(book, w), 0);
    }
    EXPECT_EQ(book.Step(), c.Expected);
    // A file the run's own process claimed is no worker's.
    if (c.Expected == TTurnStep::CompileHere) {
        EXPECT_EQ(Next(book, w), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TurnSteps,
    ::testing::Values(TStepCase{"NotHandedOut", false, false, TTurnStep::CompileHere},
                      TStepCase{"HandedOut", false, true, TTurnStep::Replay},
                      TStepCase{"WorkersOnlyWaitForAWorker", true, false, TTurnStep::Replay},
                      TStepCase{"WorkersOnlyHandedOut", true, true, TTurnStep::Replay}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(TurnBook, SkippedFilesAndTheEnd) {
    TTurnBook book({false, true}, 1, 4, false, false);
    EXPECT_EQ(book.Turn(), 1);
    EXPECT_EQ(book.Step(), TTurnStep::Skip);
    book.EndTurn();
    EXPECT_EQ(book.Step(), TTurnStep::End);
}

TEST(TurnBook, AWorkerThatEndsLosesItsJobButNotAnIdleOnes) {
    TTurnBook book({false, false}, 0, 4, false, true);
    const int a = ReadyWorker(book), b = ReadyWorker(book);
    ASSERT_EQ(Next(book, a), 0);
    const TFiling lost = book.WorkerEnded(a);
    EXPECT_EQ(lost.Job, 0);
    EXPECT_TRUE(book.Lost(0));
    EXPECT_FALSE(book.IsAlive(a));
    EXPECT_EQ(Next(book, a), -1) << "ended";
    ASSERT_EQ(Next(book, b), 1);
    book.RecordArrived(b, true);
    EXPECT_EQ(book.WorkerEnded(b).Job, -1);
    EXPECT_FALSE(book.Lost(1));
}

TEST(TurnBook, RecordsBelongToTheHandOutTheyCameFor) {
    TTurnBook book({false}, 0, 4, false, true);
    const int w = ReadyWorker(book);
    EXPECT_EQ(book.RecordArrived(w, false).Job, -1) << "no job yet";
    THandOut handOut;
    ASSERT_TRUE(book.NextHandOut(w, handOut));
    const TFiling message = book.RecordArrived(w, false);
    EXPECT_EQ(message.Job, 0);
    EXPECT_EQ(message.HandOut, handOut.HandOut);
    EXPECT_TRUE(book.IsCurrent(0, handOut.HandOut));
    EXPECT_EQ(book.RecordArrived(w, true).Job, 0) << "the outcome";
    EXPECT_EQ(book.SpareWorkers(), 1);
}

// The first file's compile switched the header off while the next two were
// handed out with it: both go out again without it; the one a worker still
// compiles drops what it sends until its end.
TEST(TurnBook, AHeaderSwitchedOffTakesBackTheLaterFilesHandedOutWithIt) {
    TTurnBook book({false, false, false, false}, 0, 8, true, true);
    const int a = ReadyWorker(book), b = ReadyWorker(book), c = ReadyWorker(book);
    bool withPch = false;
    ASSERT_EQ(Next(book, a, &withPch), 0);
    EXPECT_TRUE(withPch);
    ASSERT_EQ(Next(book, b), 1);
    ASSERT_EQ(Next(book, c), 2);
    THandOut old;
    old.HandOut = book.RecordArrived(c, false).HandOut;
    book.RecordArrived(c, true); // done: c is free, file 2 waits for its turn
    book.RecordArrived(a, true);
    ASSERT_EQ(book.Step(), TTurnStep::Replay);

    const std::vector<THandOut> back = book.SwitchOffPch(0);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].Job, 1);
    EXPECT_EQ(back[0].Worker, b) << "still compiling";
    EXPECT_EQ(back[1].Job, 2);
    EXPECT_EQ(back[1].Worker, -1) << "done: its folder goes now";
    EXPECT_FALSE(book.IsCurrent(2, old.HandOut));
    EXPECT_EQ(book.Unclaimed(), 3);

    // b's records are of the hand-out taken back, its end frees it.
    EXPECT_EQ(book.RecordArrived(b, false).Job, -1);
    const TFiling end = book.RecordArrived(b, true);
    EXPECT_EQ(end.Job, -1);
    EXPECT_EQ(end.TakenBackJob, 1);
    EXPECT_EQ(end.TakenBack, back[0].HandOut);

    book.EndTurn();
    ASSERT_EQ(Next(book, b, &withPch), 1);
    EXPECT_FALSE(withPch);
    ASSERT_EQ(Next(book, c, &withPch), 2);
    EXPECT_FALSE(withPch);
    EXPECT_EQ(Next(book, a), 3);
}

TEST(TurnBook, AStoppedRunHandsOutNothing) {
    TTurnBook book({false, false}, 0, 4, false, false);
    const int w = ReadyWorker(book);
    book.Stop();
    EXPECT_EQ(Next(book, w), -1);
}

} // namespace

namespace {

// Make's job slots lower the limit while the run goes on.
TEST(TurnBook, ALowerLimitHoldsBackHandOuts) {
    TTurnBook book({false, false, false}, 0, 3, false, false);
    const int a = ReadyWorker(book), b = ReadyWorker(book);
    book.LimitProcesses(1);
    ASSERT_EQ(book.Step(), TTurnStep::CompileHere);
    EXPECT_EQ(Next(book, a), -1) << "the run's own compile takes the one";
    book.CompiledHere();
    EXPECT_EQ(Next(book, a), 1);
    EXPECT_EQ(Next(book, b), -1);
    book.LimitProcesses(5);
    EXPECT_EQ(Next(book, b), 2) << "never more than the book began with, 3";
}

} // namespace

namespace {

// Every file a worker is handed, one after the other, until none is left.
std::vector<int> HandOutsOf(TTurnBook& Book) {
    const int w = ReadyWorker(Book);
    std::vector<int> jobs;
    for (int job; (job = Next(Book, w)) >= 0;) {
        jobs.push_back(job);
        Book.RecordArrived(w, true);
    }
    return jobs;
}

struct TCostCase {
    const char* Name;
    std::vector<bool> Skipped;
    int First;
    std::vector<uint64_t> Costs;
    std::vector<int> Expected;
};

class CostOrder : public ::testing::TestWithParam<TCostCase> {};

TEST_P(CostOrder, TheCostliestGoOutFirst) {
    const TCostCase& c = GetParam();
    TTurnBook book(c.Skipped, c.First, 4, false, false, c.Costs);
    EXPECT_EQ(HandOutsOf(book), c.Expected);
    EXPECT_EQ(book.Unclaimed(), 0);
}

const TCostCase CostCases[] = {
    {"TiesInListOrder", {false, false, false, false}, 0, {1, 5, 3, 5}, {1, 3, 2, 0}},
    {"SkippedFilesNeverGoOut", {true, false, false, true}, 0, {9, 1, 7, 8}, {2, 1}},
    {"FilesBeforeTheFirstTurnNeverGoOut", {false, false, false}, 1, {9, 1, 7}, {2, 1}},
    {"WithoutCostsInListOrder", {false, false, false}, 0, {}, {0, 1, 2}},
    // A cost list of another length is none.
    {"CostsOfOtherFilesAreNone", {false, false, false}, 0, {1, 9}, {0, 1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CostOrder, ::testing::ValuesIn(CostCases),
                         [](const ::testing::TestParamInfo<TCostCase>& Info) {
                             return std::string(Info.param.Name);
                         });

TEST(CostsOfMuchLarger, OnlySizesMoreThanTwiceTheMedianCount) {
    const std::pair<std::vector<uint64_t>, std::vector<uint64_t>> cases[] = {
        {{1013, 1388, 1502, 1265}, {0, 0, 0, 0}},
        {{1000, 9000, 1100, 2000, 2300}, {0, 9000, 0, 0, 0}},
        // Sizes not had (0) take no part in the median.
        {{0, 0, 100, 500, 120}, {0, 0, 0, 500, 0}},
        {{0, 0}, {0, 0}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CostsOfMuchLarger(c.first), c.second);
}

TEST(TurnBook, TheTurnsStayInListOrderWhenTheCostliestGoOutFirst) {
    TTurnBook book({false, false, false}, 0, 4, false, false, {1, 9, 5});
    const int w = ReadyWorker(book);
    EXPECT_EQ(Next(book, w), 1);
    // The cheap first file is the turn's: no worker took it, so the run's
    // own process compiles it, and no worker gets it later.
    ASSERT_EQ(book.Step(), TTurnStep::CompileHere);
    book.CompiledHere();
    book.EndTurn();
    EXPECT_EQ(book.Step(), TTurnStep::Replay);
    book.RecordArrived(w, true);
    EXPECT_EQ(Next(book, w), 2);
    book.RecordArrived(w, true);
    EXPECT_EQ(Next(book, w), -1);
}

// Workers that took costlier files fill the run's processes: the turn's
// file waits for the first of them that is free, before any other file.
TEST(TurnBook, AtTheLimitTheTurnsFileGoesToTheNextFreeWorker) {
    TTurnBook book({false, false, false, false}, 0, 2, false, false, {1, 9, 5, 7});
    const int a = ReadyWorker(book), b = ReadyWorker(book);
    ASSERT_EQ(Next(book, a), 1);
    ASSERT_EQ(Next(book, b), 3);
    EXPECT_EQ(book.Step(), TTurnStep::Replay);
    EXPECT_FALSE(book.CompilingHere());
    book.RecordArrived(b, true);
    EXPECT_EQ(Next(book, b), 0);
    EXPECT_EQ(book.Step(), TTurnStep::Replay);
    book.RecordArrived(a, true);
    EXPECT_EQ(Next(book, a), 2);
}

TEST(TurnBook, WithoutWorkersTheRunsOwnProcessCompilesEveryFile) {
    TTurnBook book({false, false}, 0, 0, false, false, {1, 2});
    for (int turn = 0; turn < 2; ++turn) {
        ASSERT_EQ(book.Step(), TTurnStep::CompileHere) << turn;
        book.CompiledHere();
        book.EndTurn();
    }
    EXPECT_EQ(book.Step(), TTurnStep::End);
}

TEST(TurnBook, FilesTakenBackGoOutAgainCostliestFirst) {
    TTurnBook book({false, false, false, false}, 0, 8, true, true, {1, 2, 7, 3});
    const int a = ReadyWorker(book), b = ReadyWorker(book), c = ReadyWorker(book);
    ASSERT_EQ(Next(book, a), 2);
    ASSERT_EQ(Next(book, b), 3);
    ASSERT_EQ(Next(book, c), 1);
    book.RecordArrived(a, true);
    book.RecordArrived(b, true);
    book.RecordArrived(c, true);
    ASSERT_EQ(Next(book, a), 0);
    book.RecordArrived(a, true);
    ASSERT_EQ(book.Step(), TTurnStep::Replay);
    // The first file switched the header off: the three after it go out
    // again without it, in the order of their costs.
    ASSERT_EQ(book.SwitchOffPch(0).size(), 3u);
    book.EndTurn();
    bool withPch = true;
    EXPECT_EQ(Next(book, a, &withPch), 2);
    EXPECT_FALSE(withPch);
    EXPECT_EQ(Next(book, b), 3);
    EXPECT_EQ(Next(book, c), 1);
}

} // namespace
