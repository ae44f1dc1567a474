#include "parallel/WorkerDemand.h"

#include <algorithm>

TWorkerStart DecideWorkerStart(const TWorkerDemand& Demand) {
    // Files left only shrink and workers only get freer: once the spare
    // workers cover the files left, that stays so.
    if (Demand.Unclaimed <= Demand.Spare || Demand.Started >= Demand.Wanted)
        return TWorkerStart::Never;
    // A file being compiled has taken at least as long as it has run so far.
    const double perFile = std::max(Demand.Finished > 0 ? Demand.FinishedMs / Demand.Finished : 0.0,
                                    Demand.Compiling ? Demand.CompilingMs : 0.0);
    const double startup =
        Demand.Ready > 0 ? Demand.StartupMs / Demand.Ready : GuessedWorkerStartupMs;
    // Shared by the coordinator and the workers started, would the work left
    // still run when one more worker is ready?
    const double left = perFile * Demand.Unclaimed / (1 + Demand.Started);
    return left > startup ? TWorkerStart::Now : TWorkerStart::Later;
}
