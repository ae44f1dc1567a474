/*
 * Turns the option text of a compile into a CompileOptions and derives the language and the object
 * file name from it. ParseOptions splits the text into arguments, FindOption looks each one up in
 * the table, and Apply carries out the effect of the entry with whatever follows the option's name
 * as its value. Parsing stops at the first argument that no entry matches. The later questions,
 * IsCPlusPlusSource and ObjectFileName, read the filled options and need the parse to be finished.
 */
#include "Options.h"

#include "RuntimeBytes.h"

#include <algorithm>
#include <cctype>

namespace stage {
namespace {

using M = OptionMatch;
using E = OptionEffect;

// Entries with the effect None are accepted and change nothing. The last column is the macro that
// a Predefine entry adds. An Exact entry matches the whole argument, while a Prefix entry takes
// the rest of the argument as its value, so an option that carries a value must be a Prefix entry.
const std::vector<OptionInfo> Table = {
    {"-c", M::Exact, E::None, "Compile to an object file only"},
    {"-o", M::Prefix, E::Output, "-o<file>: name of the object file"},
    {"-n", M::Prefix, E::ObjectDir, "-n<dir>: folder of the object files"},
    {"-I", M::Prefix, E::IncludeDirs, "-I<dirs>: include folders (several, or joined with ';')"},
    {"-D", M::Prefix, E::Defines, "-D<name>[=<value>]: define macros (';' separates)"},
    {"-U", M::Prefix, E::Undefines, "-U<name>: undefine macros (';' separates)"},
    {"-L", M::Prefix, E::LibraryDirs, "-L<dirs>: library folders"},
    {"-P", M::Exact, E::CPlusPlus, "Compile every source as C++"},
    {"-P-", M::Exact, E::ByExtension, "Choose C or C++ by the source extension"},
    {"-H", M::Exact, E::None, "Generate and use precompiled headers"},
    {"-H-", M::Exact, E::NoPch, "No precompiled headers"},
    {"-H=", M::Prefix, E::PchFile, "-H=<file>: precompiled-header file"},
    {"-Hu", M::Exact, E::PchUse, "Use precompiled headers, never generate them"},
    {"-Hc", M::Exact, E::None, "Cache precompiled headers"},
    {"-Hh", M::Prefix, E::None, "-Hh=<file>: stop precompiling after this header"},
    {"-B", M::Exact, E::AssemblerOutput, "Compile through assembler output"},
    {"-S", M::Exact, E::AssemblerOutput, "Produce assembler output"},
    {"-q", M::Exact, E::None, "No banner"},
    {"-Q", M::Exact, E::None, "Extended error information"},
    {"-w", M::Prefix, E::None, "-w, -w!, -w<xxx>, -w-<xxx>: warning switches"},
    {"-j", M::Prefix, E::None, "-j<n>: stop after n errors"},
    {"-g", M::Prefix, E::None, "-g<n>: stop after n warnings"},
    {"-O1", M::Exact, E::None, "Optimise for size"},
    {"-O2", M::Exact, E::None, "Optimise for speed"},
    {"-Od", M::Exact, E::None, "No optimisation"},
    {"-Ox", M::Exact, E::None, "Optimise for speed (same as -O2)"},
    {"-v", M::Exact, E::None, "Source debugging information"},
    {"-v-", M::Exact, E::None, "No source debugging information"},
    {"-vi", M::Exact, E::None, "Expand inline functions"},
    {"-vi-", M::Exact, E::None, "Do not expand inline functions"},
    {"-y", M::Exact, E::None, "Line numbers in the object file"},
    {"-k", M::Exact, E::None, "Standard stack frames"},
    {"-k-", M::Exact, E::None, "No standard stack frames"},
    {"-r", M::Exact, E::None, "Register variables"},
    {"-r-", M::Exact, E::None, "No register variables"},
    {"-d", M::Exact, E::None, "Merge duplicate strings"},
    {"-ff", M::Exact, E::None, "Fast floating point"},
    {"-ff-", M::Exact, E::None, "Strict floating point"},
    {"-K", M::Exact, E::None, "Unsigned char by default"},
    {"-x", M::Exact, E::None, "Exception handling"},
    {"-x-", M::Exact, E::None, "No exception handling"},
    {"-xd", M::Exact, E::None, "Destructor cleanup"},
    {"-xd-", M::Exact, E::None, "No destructor cleanup"},
    {"-RT", M::Exact, E::None, "Run-time type information"},
    {"-RT-", M::Exact, E::None, "No run-time type information"},
    {"-a", M::Prefix, E::None, "-a<n>: data alignment (1, 2, 4, 8, 16)"},
    {"-b", M::Exact, E::None, "Enumerations as int"},
    {"-b-", M::Exact, E::None, "Enumerations as small as possible"},
    {"-p", M::Exact, E::None, "Pascal calling convention"},
    {"-pc", M::Exact, E::None, "C calling convention"},
    {"-pr", M::Exact, E::None, "Register calling convention"},
    {"-ps", M::Exact, E::None, "Stdcall calling convention"},
    {"-3", M::Exact, E::Predefine, "Code for 386 processors", "_M_IX86=300"},
    {"-4", M::Exact, E::Predefine, "Code for 486 processors", "_M_IX86=400"},
    {"-5", M::Exact, E::Predefine, "Code for Pentium processors", "_M_IX86=500"},
    {"-6", M::Exact, E::Predefine, "Code for Pentium Pro processors", "_M_IX86=600"},
    {"-tW", M::Exact, E::Predefine, "Windows application", "_WINDOWS"},
    {"-tWM", M::Exact, E::Predefine, "Multi-threaded application", "__MT__"},
    {"-tWD", M::Exact, E::Predefine, "Windows DLL", "__DLL__"},
    {"-tWC", M::Exact, E::Predefine, "Console application", "__CONSOLE__"},
    {"-tWR", M::Exact, E::Predefine, "Dynamic run-time library", "_RTLDLL"},
    {"-V", M::Prefix, E::None, "-V<x>: virtual table and member pointer switches"},
    {"-X", M::Exact, E::None, "No dependency information for make tools"},
    {"-e", M::Prefix, E::None, "-e<file>: name of the executable (not linked here)"},
    {"-l", M::Prefix, E::None, "-l<x>: linker options (not linked here)"},
    {"-M", M::Exact, E::None, "Map file (not linked here)"},
    {"--no-config", M::Exact, E::None, "Ignore the configuration file"},
};

bool HasPrefix(std::string_view Text, std::string_view Prefix) {
    // substr stops at the end of Text, so a Text shorter than Prefix is passed on as it is and
    // does not throw.
    return SameBytes(Text.substr(0, Prefix.size()), Prefix, CompareSite::MemoryPush);
}

// Removes the quotes inside the value as well as those around it: "C:\My Inc"\sys keeps its blank
// and loses both quotes.
std::string WithoutQuotes(std::string_view Text) {
    std::string result;
    result.reserve(Text.size());
    for (char c : Text)
        if (c != '"')
            result.push_back(c);
    return result;
}

// Values of a list option, which may hold several joined with ';'.
void AppendListItems(std::string_view Value, std::vector<std::string>& List) {
    // The quotes are gone before the split, so a ';' between quotes separates too.
    std::string items = WithoutQuotes(Value);
    size_t start = 0;
    // Empty items are dropped: "a;;b" gives "a" and "b". Without a further ';' the end is the size
    // of the text, and the start then moves one past it, which ends the loop.
    while (start <= items.size()) {
        size_t end = std::min(items.find(';', start), items.size());
        if (end > start)
            List.push_back(items.substr(start, end - start));
        start = end + 1;
    }
}

// A name alone gets the value 1, as in "-DX". The first '=' separates: "A=B=C" defines A as "B=C",
// and "A=" defines it as empty.
MacroDefinition ParseDefinition(std::string_view Text) {
    size_t equals = Text.find('=');
    if (equals == std::string_view::npos)
        return {std::string(Text), "1"};
    return {std::string(Text.substr(0, equals)), std::string(Text.substr(equals + 1))};
}

// Options act in the order they are written. List options add to what is there, while for single
// values such as the object name the last one wins.
void Apply(const OptionInfo& Option, std::string_view Value, CompileOptions& Options) {
    std::vector<std::string> items;
    switch (Option.Effect) {
    case E::None:
        break;
    case E::Output:
        Options.ObjectName = WithoutQuotes(Value);
        break;
    case E::ObjectDir:
        Options.ObjectDir = WithoutQuotes(Value);
        break;
    case E::IncludeDirs:
        AppendListItems(Value, Options.IncludeDirs);
        break;
    case E::LibraryDirs:
        AppendListItems(Value, Options.LibraryDirs);
        break;
    case E::Defines:
        AppendListItems(Value, items);
        for (const auto& item : items)
            Options.Defines.push_back(ParseDefinition(item));
        break;
    case E::Undefines:
        AppendListItems(Value, Options.Undefines);
        break;
    case E::CPlusPlus:
        Options.ForceCPlusPlus = true;
        break;
    case E::ByExtension:
        Options.ForceCPlusPlus = false;
        break;
    case E::Predefine:
        // The macro text has the form of a -D value: "_M_IX86=300" gives 300, and "_WINDOWS" gives
        // 1.
        Options.Predefines.push_back(ParseDefinition(Option.Macro));
        break;
    case E::AssemblerOutput:
        Options.AssemblerOutput = true;
        break;
    case E::PchFile:
        Options.PchFile = WithoutQuotes(Value);
        break;
    case E::PchUse:
        Options.PchUse = true;
        break;
    case E::NoPch:
        // Both settings are reset, so this undoes an earlier -H= or -Hu, while one that comes
        // later takes effect again.
        Options.PchFile.clear();
        Options.PchUse = false;
        break;
    }
}

// The result includes the dot and is a view into Name, valid no longer than the text behind it. A
// dot in a folder name does not count: "a.b\main" has no extension.
std::string_view Extension(std::string_view Name) {
    size_t dot = Name.find_last_of(".\\/:");
    if (dot == std::string_view::npos || Name[dot] != '.')
        return {};
    return Name.substr(dot);
}

bool EqualsIgnoringCase(std::string_view A, std::string_view B) {
    // The sizes are compared first because std::equal takes its length from A and would read past
    // a shorter B.
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, which a plain char above
               // 127 can be; hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

const std::vector<OptionInfo>& OptionTable() {
    return Table;
}

// Returns null when no entry fits. "-H=a.pch" fails the exact "-H" and matches the prefix "-H=",
// while "-Hx" matches neither these nor "-Hh". The pointer leads into the constant table and stays
// valid.
const OptionInfo* FindOption(std::string_view Arg) {
    const OptionInfo* best = nullptr;
    size_t bestLength = 0;
    for (const auto& option : Table) {
        std::string_view name = option.Name;
        if (option.Match == M::Exact ? SameBytes(Arg, name, CompareSite::MemoryPush)
                                     : HasPrefix(Arg, name)) {
            // An exact match ends the search even if a prefix has matched before. A prefix match
            // is just a candidate that a longer one replaces, so the order of the table does not
            // decide.
            if (option.Match == M::Exact)
                return &option;
            if (name.size() > bestLength) {
                best = &option;
                bestLength = name.size();
            }
        }
    }
    return best;
}

// Splits at blanks and control characters outside quotes. The quotes stay in the arguments:
// -I"C:\My Inc" -c gives two arguments, the first with its quotes. An unclosed quote takes in the
// rest of the text.
std::vector<std::string> SplitOptionText(std::string_view Text) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < Text.size()) {
        // The cast keeps bytes above 127 from turning negative and passing for blanks.
        if (static_cast<unsigned char>(Text[i]) <= ' ') {
            ++i;
            continue;
        }
        size_t start = i;
        bool quoted = false;
        for (; i < Text.size(); ++i) {
            if (Text[i] == '"')
                quoted = !quoted;
            else if (!quoted && static_cast<unsigned char>(Text[i]) <= ' ')
                break;
        }
        args.emplace_back(Text.substr(start, i - start));
    }
    return args;
}

// On failure BadOption holds the argument as it was written, and the options ahead of it have
// already been applied.
bool ParseOptions(std::string_view Text, CompileOptions& Options, std::string& BadOption) {
    for (const auto& written : SplitOptionText(Text)) {
        // Callers may quote a whole option and write "/" for "-".
        std::string arg = written;
        // The size test keeps a lone quote, which is both front and back, from being stripped.
        // Quotes that start later, as in -I"C:\My Inc", stay for Apply to remove.
        if (arg.size() > 1 && arg.front() == '"' && arg.back() == '"')
            arg = arg.substr(1, arg.size() - 2);
        if (!arg.empty() && arg[0] == '/')
            arg[0] = '-';
        // An argument without a leading '-', such as a file name, is a bad option too.
        const OptionInfo* option = !arg.empty() && arg[0] == '-' ? FindOption(arg) : nullptr;
        if (!option) {
            BadOption = written;
            return false;
        }
        // The value is what follows the option's name: "/DX=2" becomes "-DX=2" and hands over
        // "X=2". It is a view into arg, so Apply must copy what it keeps.
        Apply(*option, std::string_view(arg).substr(std::char_traits<char>::length(option->Name)),
              Options);
    }
    return true;
}

bool IsCPlusPlusSource(std::string_view Source, const CompileOptions& Options) {
    std::string_view ext = Extension(Source);
    // Without -P the extension decides in either case, so "A.CPP" is C++; a source with no
    // extension is C.
    return Options.ForceCPlusPlus || EqualsIgnoringCase(ext, ".cpp") ||
           EqualsIgnoringCase(ext, ".cxx") || EqualsIgnoringCase(ext, ".cc");
}

std::string ObjectFileName(std::string_view Source, const CompileOptions& Options) {
    // A name given with -o is used as written, without the object folder or a change of extension.
    if (!Options.ObjectName.empty())
        return Options.ObjectName;
    std::string_view stem = Source.substr(0, Source.size() - Extension(Source).size());
    if (Options.ObjectDir.empty())
        return WithSuffix(stem, ".obj");
    // The object folder replaces the folder of the source: "src\main.cpp" with "-nout" gives
    // "out\main.obj", and without -n it gives "src\main.obj".
    size_t slash = stem.find_last_of("\\/:");
    std::string_view base = slash == std::string_view::npos ? stem : stem.substr(slash + 1);
    std::string dir = Options.ObjectDir;
    // back() needs a text that is not empty, which the test of ObjectDir above ensures.
    if (dir.back() != '\\' && dir.back() != '/')
        dir += '\\';
    return WithSuffix(dir + std::string(base), ".obj");
}

} // namespace stage
