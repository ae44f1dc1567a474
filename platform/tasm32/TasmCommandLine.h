// The assembler's command line: the source and the object file, each in
// double quotes or plain, separated by a comma (with blanks) or blanks:
//   tasm32.exe "x.asm", "x.obj"
#pragma once

#include <string>

namespace stage::tasm {

struct TasmFiles {
    std::string Source; // ".asm" added when the name has no extension
    std::string Object; // the source's name with ".obj" when not given
};

// The command line without the program name, which may be quoted.
std::string ArgumentsOf(const std::string& CommandLine);

// False, with Error set, for no source, a third file (listings are not made)
// or an option.
bool ParseTasmArguments(const std::string& Arguments, TasmFiles& Files, std::string& Error);

} // namespace stage::tasm
