// The back end's command-line options: the table of what it accepts and the
// parse of an option text as the compiler library's callers write it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace stage {

enum class OptionMatch { Exact, Prefix };

enum class OptionEffect {
    None, // accepted; changes nothing in this compiler
    Output,
    ObjectDir,
    IncludeDirs,
    Defines,
    Undefines,
    LibraryDirs,
    CPlusPlus,
    ByExtension,
    Predefine,       // defines the row's macro
    AssemblerOutput, // an assembler source instead of the object
    PchFile,         // the precompiled-header file to write or use
    PchUse,          // use the precompiled-header file, never write it
    NoPch,
};

struct OptionInfo {
    const char* Name;
    OptionMatch Match;
    OptionEffect Effect;
    const char* Help;
    const char* Macro = nullptr; // for Predefine: "NAME" or "NAME=VALUE"
};

// Every option the back end accepts, in the order of the help screen.
const std::vector<OptionInfo>& OptionTable();

// The row that decides Arg: an exact row of that name, else the longest
// matching prefix row; null for an unknown option.
const OptionInfo* FindOption(std::string_view Arg);

struct MacroDefinition {
    std::string Name;
    std::string Value;
};

struct CompileOptions {
    std::string ObjectName; // -o
    std::string ObjectDir;  // -n
    std::vector<std::string> IncludeDirs;
    std::vector<std::string> LibraryDirs;
    std::vector<MacroDefinition> Predefines; // from target options such as -tWM, -5
    std::vector<MacroDefinition> Defines;    // -D
    std::vector<std::string> Undefines;
    bool ForceCPlusPlus = false;  // -P
    bool AssemblerOutput = false; // -B, -S
    std::string PchFile;          // -H=; empty: no precompiled header
    bool PchUse = false;          // -Hu
};

// Arguments separated by blanks; a double-quoted stretch may hold blanks and
// keeps its quotes.
std::vector<std::string> SplitOptionText(std::string_view Text);

// Fills Options from the option text; false at the first unknown option,
// which BadOption then holds as written.
bool ParseOptions(std::string_view Text, CompileOptions& Options, std::string& BadOption);

// C++ for .cpp, .cxx and .cc sources and for any source under -P.
bool IsCPlusPlusSource(std::string_view Source, const CompileOptions& Options);

// The -o name; else the source's file name with ".obj" in the -n folder;
// else the source name with its extension replaced by ".obj".
std::string ObjectFileName(std::string_view Source, const CompileOptions& Options);

} // namespace stage
