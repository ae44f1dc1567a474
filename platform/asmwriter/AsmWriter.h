// Writes an object module as source text of the stage assembler, which turns
// it back into the same OMF object that omf::WriteObjectModule would write.
#pragma once

#include "OmfObjectWriter.h"

#include <string>

namespace stage {

// Public names that are no plain symbols of the dialect are written as strings.
// Throws std::invalid_argument when the module cannot be written as source: a
// segment name that is no symbol of the dialect, an empty public name, two
// segments or two public symbols of one name, a public outside its segment, a
// text with a line break or a zero byte, or a name longer than 255 bytes.
std::string WriteAsmSource(const omf::ObjectModule& Module);

} // namespace stage
