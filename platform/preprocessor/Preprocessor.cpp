/*
 * Implements the public preprocessor as a thin shell around pp::Engine. Each Run builds a new
 * engine and keeps it, and the queries and SaveMacros read their answers from that last one. A
 * restored state lives outside the engine, so it carries over from run to run.
 */
#include "Preprocessor.h"

#include "Engine.h"
#include "SavedState.h"

#include <optional>

namespace stage {

struct Preprocessor::Impl {
    Impl(PpHost& H, const PpOptions& O) : Host(H), Options(O) {}
    PpHost& Host;
    PpOptions Options;
    std::optional<pp::SavedState> Restored;
    std::unique_ptr<pp::Engine> Last;
};

Preprocessor::Preprocessor(PpHost& Host, const PpOptions& Options)
    : FImpl(std::make_unique<Impl>(Host, Options)) {
}

Preprocessor::~Preprocessor() = default;

bool Preprocessor::Run(const std::string& SourceName, std::string& Output) {
    // Stored before it runs, so that SaveMacros called from a host callback reaches the engine at
    // work.
    FImpl->Last = std::make_unique<pp::Engine>(FImpl->Host, FImpl->Options);
    const bool ask = FImpl->Options.ResumeAtHeaderStop;
    if (!ask && !FImpl->Restored)
        return FImpl->Last->Run(SourceName, Output, nullptr);
    // The host may restore a state while it is asked.
    return FImpl->Last->Run(SourceName, Output,
                            [this, ask](const PpHeaderStop& Stop) -> const pp::SavedState* {
                                // Ask first, then look at Restored, so a state the host restores
                                // during the call is used at once.
                                if (ask)
                                    FImpl->Host.ResumeAtHeaderStop(Stop);
                                return FImpl->Restored ? &*FImpl->Restored : nullptr;
                            });
}

int Preprocessor::ErrorCount() const {
    return FImpl->Last ? FImpl->Last->ErrorCount() : 0;
}

const std::vector<std::string>& Preprocessor::FilesRead() const {
    static const std::vector<std::string> none;
    return FImpl->Last ? FImpl->Last->FilesRead() : none;
}

std::string Preprocessor::SaveMacros() const {
    return pp::SerializeState(FImpl->Last ? FImpl->Last->Save() : pp::SavedState{});
}

bool Preprocessor::RestoreMacros(const std::string& Saved) {
    // Parsed aside: a rejected text leaves an earlier restored state in place.
    pp::SavedState state;
    if (!pp::ParseState(Saved, state))
        return false;
    FImpl->Restored = std::move(state);
    return true;
}

bool Preprocessor::UsedSavedState() const {
    return FImpl->Last && FImpl->Last->UsedSavedState();
}

} // namespace stage
