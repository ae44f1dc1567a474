// The state a precompiled header keeps: macro definitions, include guards,
// #pragma once files and the files read, as text and back.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stage::pp {

struct SavedState {
    std::vector<std::string> Definitions;                    // "NAME(a,b) body"
    std::vector<std::pair<std::string, std::string>> Guards; // file, guard macro
    std::vector<std::string> OnceFiles;
    std::vector<std::string> Files; // read before the state was taken, source excluded
    long Counter = 0;               // __COUNTER__
};

std::string SerializeState(const SavedState& State);
// False when Text is not a state that SerializeState wrote.
bool ParseState(std::string_view Text, SavedState& State);

} // namespace stage::pp
