// Assembles source text of the stage dialect (README.md) into an object
// module.
#pragma once

#include "OmfObjectWriter.h"

#include <string>
#include <vector>

namespace stage::tasm {

struct AsmError {
    int Line = 0; // 1-based
    std::string Text;
};

struct AsmResult {
    omf::ObjectModule Module;
    std::vector<AsmError> Errors; // in line order; the module is of no use when any
};

// DefaultModuleName names the module when the source has no NAME line.
AsmResult AssembleSource(const std::string& Source, const std::string& DefaultModuleName);

} // namespace stage::tasm
