#include "parallel/TurnBook.h"

#include <algorithm>

TTurnBook::TTurnBook(const std::vector<bool>& Skipped, int First, int Processes, bool WithPch,
                     bool WorkersOnly, const std::vector<uint64_t>& Costs)
    : FJobs(Skipped.size()), FProcesses(Processes), FLimit(Processes), FWorkersOnly(WorkersOnly),
      FWithPch(WithPch), FTurn(First) {
    for (size_t i = 0; i < Skipped.size(); ++i) {
        if (int(i) < First) {
            FJobs[i].State = TJobState::Finished;
            continue;
        }
        if (Skipped[i])
            FJobs[i].State = TJobState::Skipped;
        else
            ++FUnclaimed;
        FOrder.push_back(int(i));
    }
    if (Costs.size() == Skipped.size())
        std::stable_sort(FOrder.begin(), FOrder.end(),
                         [&Costs](int A, int B) { return Costs[A] > Costs[B]; });
}

int TTurnBook::SpareWorkers() const {
    int spare = 0;
    for (const TWorker& worker : FWorkers)
        spare += worker.Alive && worker.Job < 0;
    return spare;
}

bool TTurnBook::IsIdle(int Worker) const {
    const TWorker& worker = FWorkers[Worker];
    return worker.Alive && worker.Ready && worker.Job < 0;
}

int TTurnBook::Compiling() const {
    // The run's own compile is one of the processes.
    int compiling = FCompilingHere ? 1 : 0;
    for (const TWorker& worker : FWorkers)
        compiling += worker.Job >= 0;
    return compiling;
}

int TTurnBook::AddWorker() {
    FWorkers.emplace_back();
    return int(FWorkers.size()) - 1;
}

void TTurnBook::WorkerReady(int Worker) {
    FWorkers[Worker].Ready = true;
}

bool TTurnBook::NextHandOut(int Worker, THandOut& HandOut) {
    TWorker& worker = FWorkers[Worker];
    if (FStopping || !worker.Alive || !worker.Ready || worker.Job >= 0 ||
        Compiling() >= std::min(FProcesses, FLimit))
        return false;
    int next = -1;
    if (FTurnWaits && FJobs[FTurn].State == TJobState::Waiting) {
        // The output waits for the turn's file, which the run's own process
        // left to the workers: it goes first.
        next = FTurn;
    } else {
        while (FNext < FOrder.size() && FJobs[FOrder[FNext]].State != TJobState::Waiting)
            ++FNext;
        if (FNext == FOrder.size())
            return false;
        next = FOrder[FNext++];
    }
    TJob& job = FJobs[next];
    job.State = TJobState::HandedOut;
    job.HandOut = FHandOuts++;
    job.WithPch = FWithPch;
    job.Lost = false;
    worker.Job = next;
    --FUnclaimed;
    HandOut = {next, Worker, job.HandOut, job.WithPch};
    return true;
}

TFiling TTurnBook::RecordArrived(int Worker, bool EndsJob) {
    TWorker& worker = FWorkers[Worker];
    TFiling filing;
    if (worker.TakenBack >= 0) {
        // Of a hand-out taken back: dropped, and its end frees the worker.
        if (EndsJob) {
            filing.TakenBackJob = worker.TakenBackJob;
            filing.TakenBack = worker.TakenBack;
            worker.TakenBackJob = worker.TakenBack = -1;
            worker.Job = -1;
        }
        return filing;
    }
    if (worker.Job >= 0) {
        filing.Job = worker.Job;
        filing.HandOut = FJobs[worker.Job].HandOut;
        if (EndsJob)
            worker.Job = -1;
    }
    return filing;
}

TFiling TTurnBook::WorkerEnded(int Worker) {
    TWorker& worker = FWorkers[Worker];
    TFiling filing;
    // A hand-out taken back is no loss: its file goes out again anyway. The
    // caller removes its folder once the process is gone.
    if (worker.TakenBack >= 0) {
        filing.TakenBackJob = worker.TakenBackJob;
        filing.TakenBack = worker.TakenBack;
    } else if (worker.Job >= 0) {
        filing.Job = worker.Job;
        filing.HandOut = FJobs[worker.Job].HandOut;
        FJobs[worker.Job].Lost = true;
    }
    worker = TWorker();
    worker.Alive = false;
    return filing;
}

bool TTurnBook::TakenBack(int Worker, THandOut& HandOut) const {
    const TWorker& worker = FWorkers[Worker];
    if (worker.TakenBack < 0)
        return false;
    HandOut = {worker.TakenBackJob, Worker, worker.TakenBack, true};
    return true;
}

bool TTurnBook::IsCurrent(int Job, int HandOut) const {
    return Job >= 0 && FJobs[Job].HandOut == HandOut;
}

TTurnStep TTurnBook::Step() {
    const int count = int(FJobs.size());
    if (FTurn >= count)
        return TTurnStep::End;
    TJob& job = FJobs[FTurn];
    switch (job.State) {
    case TJobState::Skipped:
        return TTurnStep::Skip;
    case TJobState::Waiting:
        // No worker took it by its turn. With as many compiles under way as
        // the run may have (the workers took costlier files first), the next
        // worker that is free takes it. Without workers the run's own
        // process compiles every file.
        if (FWorkersOnly || Compiling() >= std::max(1, std::min(FProcesses, FLimit))) {
            FTurnWaits = true;
            return TTurnStep::Replay;
        }
        job.State = TJobState::Here;
        --FUnclaimed;
        FCompilingHere = true;
        return TTurnStep::CompileHere;
    case TJobState::Here:
        return TTurnStep::CompileHere;
    default:
        return TTurnStep::Replay;
    }
}

void TTurnBook::CompiledHere() {
    FCompilingHere = false;
}

void TTurnBook::EndTurn() {
    if (FTurn < int(FJobs.size()))
        FJobs[FTurn].State = TJobState::Finished;
    ++FTurn;
    FTurnWaits = false;
}

std::vector<THandOut> TTurnBook::SwitchOffPch(int Index) {
    FWithPch = false;
    std::vector<THandOut> takenBack;
    for (int i = Index + 1; i < int(FJobs.size()); ++i) {
        TJob& job = FJobs[i];
        if (job.State != TJobState::HandedOut || !job.WithPch)
            continue;
        THandOut back{i, -1, job.HandOut, true};
        for (int w = 0; w < int(FWorkers.size()); ++w)
            if (FWorkers[w].Job == i && FWorkers[w].TakenBack < 0) {
                // Still compiling it: its folder goes when it is done.
                FWorkers[w].TakenBackJob = i;
                FWorkers[w].TakenBack = job.HandOut;
                back.Worker = w;
            }
        takenBack.push_back(back);
        job = TJob();
        ++FUnclaimed;
    }
    // The files taken back wait again, wherever they are in the order.
    FNext = 0;
    return takenBack;
}

std::vector<uint64_t> CostsOfMuchLarger(std::vector<uint64_t> Sizes) {
    std::vector<uint64_t> known;
    for (uint64_t size : Sizes)
        if (size > 0)
            known.push_back(size);
    if (known.empty())
        return Sizes;
    std::nth_element(known.begin(), known.begin() + known.size() / 2, known.end());
    const uint64_t median = known[known.size() / 2];
    for (uint64_t& size : Sizes)
        if (size <= 2 * median)
            size = 0;
    return Sizes;
}
