// The command line of the stand-alone compiler: its own options, the sources,
// and the options it hands on to the compiler library as written.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace stage {

struct Bcc32Command {
    std::vector<std::string> Sources;
    std::string CompilerOptions; // every other option, joined with blanks
    std::string ObjectName;      // -o, for a single source
    std::string ObjectDir;       // -n, or the folder of -o with several sources
    bool Help = false;           // -h, -?, --help
    bool Quiet = false;          // -q (also handed on)
};

// Reads a response file's text; false when it cannot be read.
using ResponseFileReader = std::function<bool(const std::string& Name, std::string& Text)>;

// Arguments as written, quotes kept. "@file" arguments are replaced by the
// arguments in the file; "/" may stand for "-".
Bcc32Command ParseBcc32Arguments(const std::vector<std::string>& Arguments,
                                 const ResponseFileReader& ReadResponseFile);

// The raw command line without the program name, split into arguments.
std::vector<std::string> ProcessArguments(const char* CommandLine);

} // namespace stage
