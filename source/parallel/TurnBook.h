// The order of a parallel run as a pure book: which file goes to which
// worker, which file the run's own process compiles at its turn, whose
// records are still wanted, and what a precompiled header switched off takes
// back. No processes, pipes or locks: the coordinator tells it what happened,
// under its lock, and carries out what it answers.
#pragma once

#include <cstdint>
#include <vector>

enum class TJobState : unsigned char {
    Skipped,   // -automake found its object up to date
    Waiting,   // not handed out
    HandedOut, // a worker compiles it, or has compiled it
    Here,      // the run's own process compiles it at its turn
    Finished,  // its turn has ended
};

// A job on its way to a worker.
struct THandOut {
    int Job = -1;
    int Worker = -1;
    // Numbers the hand-outs of the run: each gets a folder of its own, and
    // what arrives for a hand-out taken back is stale.
    int HandOut = -1;
    bool WithPch = false;
};

// Where a worker's record belongs.
struct TFiling {
    // The job and hand-out the record is of; -1 when it is of none (a
    // worker ready, a worker that ended idle) or of a hand-out taken back.
    int Job = -1;
    int HandOut = -1;
    // The record ends a hand-out taken back: the folder of TakenBackJob's
    // hand-out TakenBack can go now.
    int TakenBackJob = -1;
    int TakenBack = -1;
};

// What the turn's file asks for.
enum class TTurnStep : unsigned char {
    Skip,        // its object is up to date
    CompileHere, // no worker took it: the run's own process compiles it now
    Replay,      // a worker's: show what arrived for it, wait for the rest
    End,         // every file has had its turn
};

class TTurnBook {
public:
    // Skipped tells for every file of the run whether -automake skips it;
    // the turns go from First to the end. Processes is the most files that
    // compile at once, the run's own process counted; WorkersOnly keeps
    // every file from the run's own process. Costs, when given, has every
    // file's expected cost (its size, say): the costliest go out first, so
    // that none starts late and ends the run alone; ties and no costs go in
    // list order. The turns stay in list order.
    TTurnBook(const std::vector<bool>& Skipped, int First, int Processes, bool WithPch,
              bool WorkersOnly, const std::vector<uint64_t>& Costs = {});

    int Turn() const { return FTurn; }
    TJobState State(int Job) const { return FJobs[Job].State; }
    bool WithPch(int Job) const { return FJobs[Job].WithPch; }
    // Files to compile that neither a worker nor the run's own process took.
    int Unclaimed() const { return FUnclaimed; }
    // Workers alive without a job: starting or idle.
    int SpareWorkers() const;
    bool CompilingHere() const { return FCompilingHere; }

    // ---- Workers -------------------------------------------------------------
    // A worker is being started; its number.
    int AddWorker();
    // The worker bound its library and takes jobs.
    void WorkerReady(int Worker);
    // The next job for Worker when it is ready and free, and fewer than the
    // run's processes compile; false otherwise. The job is the worker's then:
    // the turn's file when it waits for a worker, else the next in the order
    // of costs.
    bool NextHandOut(int Worker, THandOut& HandOut);
    // A record of Worker's arrived; EndsJob for its outcome (done or
    // failed), which frees the worker.
    TFiling RecordArrived(int Worker, bool EndsJob);
    // Worker's process ended; the filing of its end: the job it compiled is
    // lost (Lost() tells) unless that hand-out was taken back.
    TFiling WorkerEnded(int Worker);
    bool IsAlive(int Worker) const { return FWorkers[Worker].Alive; }
    // Whether what arrived for Job's hand-out HandOut is still wanted.
    bool IsCurrent(int Job, int HandOut) const;
    // The worker compiling Job ended before it sent the outcome.
    bool Lost(int Job) const { return FJobs[Job].Lost; }
    // No more hand-outs: the run ends.
    void Stop() { FStopping = true; }
    bool Stopped() const { return FStopping; }
    // From now on at most Most files compile at once (make's job slots), the
    // run's own process counted, and never more than the book began with.
    void LimitProcesses(int Most) { FLimit = Most; }
    // No file is left to hand out.
    bool AllHandedOut() const { return FUnclaimed == 0; }
    // Ready and without a job.
    bool IsIdle(int Worker) const;
    // The hand-out taken back that Worker still compiles, if any.
    bool TakenBack(int Worker, THandOut& HandOut) const;

    // ---- Turns ---------------------------------------------------------------
    // What the turn's file asks for; CompileHere claims it, which only a
    // file no worker took, with fewer compiles under way than the run may
    // have, asks for.
    TTurnStep Step();
    // The run's own compile of the turn's file ended.
    void CompiledHere();
    void EndTurn();

    // ---- The precompiled header ----------------------------------------------
    // The file at Index switched it off: every later file handed out with it
    // is taken back, to be handed out again without it. The hand-outs taken
    // back, whose folders the caller removes, or, while a worker still
    // compiles one, leaves to RecordArrived's filing of its end.
    std::vector<THandOut> SwitchOffPch(int Index);

private:
    struct TJob {
        TJobState State = TJobState::Waiting;
        int HandOut = -1;
        bool WithPch = false;
        bool Lost = false;
    };
    struct TWorker {
        int Job = -1;
        bool Ready = false;
        bool Alive = true;
        // A hand-out taken back while the worker compiled it: what it sends
        // until its end is dropped.
        int TakenBackJob = -1;
        int TakenBack = -1;
    };

    int Compiling() const;

    std::vector<TJob> FJobs;
    std::vector<TWorker> FWorkers;
    const int FProcesses;
    int FLimit;
    const bool FWorkersOnly;
    bool FWithPch;
    int FTurn;
    // The files from First on in the order they go out, and where in it the
    // next one to hand out may be: the ones before it are taken.
    std::vector<int> FOrder;
    size_t FNext = 0;
    // The turn's file waits for a worker: the next free one takes it.
    bool FTurnWaits = false;
    int FUnclaimed = 0;
    int FHandOuts = 0;
    bool FCompilingHere = false;
    bool FStopping = false;
};

// The costs for a turn book from the files' sizes (0 for none): a size more
// than twice the median of the sizes given counts, every other is 0. Files of
// about the same size then go out in list order, so that their outcomes come
// as their turns do; only the much larger ones go first.
std::vector<uint64_t> CostsOfMuchLarger(std::vector<uint64_t> Sizes);
