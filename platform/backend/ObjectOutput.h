// What a compile writes: the object module of the source, as an OMF object or
// (under -B and -S) as assembler source that tasm32.exe turns into the same
// object, through the host's write callbacks.
#pragma once

#include "CompilerHost.h"
#include "OmfObjectWriter.h"
#include "Reporter.h"

#include <string>
#include <vector>

namespace stage {

// The code every public symbol labels: xor eax, eax; ret; and a nop that puts
// the next one on a four-byte boundary.
inline constexpr uint8_t PublicStub[4] = {0x31, 0xC0, 0xC3, 0x90};

struct ModuleParts {
    std::string Name; // module name of the header record
    std::string Translator;
    std::vector<omf::Dependency> Dependencies; // the source first
    std::vector<std::string> Publics;          // in text order, duplicates allowed
};

// One public code segment _TEXT with a stub per public. Names longer than the
// 255 bytes OMF carries are cut; a public name that comes again (an overload,
// or a cut name) is public once.
omf::ObjectModule BuildObjectModule(const ModuleParts& Parts);

enum class OutputForm { Object, AssemblerSource };

// The file that form Form of the object ObjectName is written to: the object
// itself, or the object's name with the extension ".asm".
std::string OutputFileName(const std::string& ObjectName, OutputForm Form);

// Writes Module as FileName: an object one record per write, a source in
// pieces. Reports and returns false when the file cannot be created or
// written.
bool WriteOutputFile(CompilerHost& Host, Reporter& Reporter, const std::string& FileName,
                     const omf::ObjectModule& Module, OutputForm Form);

} // namespace stage
