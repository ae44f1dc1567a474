// The macros every translation unit starts with.
#pragma once

#include "Macro.h"

#include <string_view>
#include <vector>

namespace stage::pp {

// Definitions as "NAME value" texts for C or C++.
std::vector<std::string_view> PredefinedMacros(bool CPlusPlus);

struct BuiltinMacro {
    std::string_view Name;
    BuiltinKind Kind;
};

// Macros whose value the engine computes where they are used.
const std::vector<BuiltinMacro>& BuiltinMacros();

} // namespace stage::pp
