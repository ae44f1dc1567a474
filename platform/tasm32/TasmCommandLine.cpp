/*
 * Turns the raw command line into two file names: ArgumentsOf drops the program name, and
 * ParseTasmArguments collects the names and fills in defaults.
 */
#include "TasmCommandLine.h"

#include "FileNames.h"

#include <algorithm>
#include <vector>

namespace stage::tasm {
namespace {

using util::FileNamePart;

bool IsBlank(char C) {
    return C == ' ' || C == '\t';
}

// Looks at the file name alone, so a dot in a folder, as in "v1.2\x", does not count.
bool HasExtension(const std::string& Path) {
    return FileNamePart(Path).find('.') != std::string::npos;
}

} // namespace

std::string ArgumentsOf(const std::string& CommandLine) {
    size_t pos = 0;
    if (!CommandLine.empty() && CommandLine[0] == '"') {
        pos = CommandLine.find('"', 1);
        pos = pos == std::string::npos ? CommandLine.size() : pos + 1;
    }
    // Also skips text stuck to a closing quote, up to the next blank.
    while (pos < CommandLine.size() && !IsBlank(CommandLine[pos]))
        ++pos;
    return CommandLine.substr(pos);
}

bool ParseTasmArguments(const std::string& Arguments, TasmFiles& Files, std::string& Error) {
    std::vector<std::string> names;
    for (size_t pos = 0; pos < Arguments.size();) {
        const char c = Arguments[pos];
        // Commas merely separate, like blanks, so "a,,b" makes b the object, not a third file.
        if (IsBlank(c) || c == ',') {
            ++pos;
        } else if (c == '"') {
            const size_t close = Arguments.find('"', pos + 1);
            if (close == std::string::npos) {
                Error = "Missing closing quote: " + Arguments.substr(pos);
                return false;
            }
            names.push_back(Arguments.substr(pos + 1, close - pos - 1));
            pos = close + 1;
        } else if (c == '/' || c == '-') {
            // Tested only where a name would start: "a-b.asm" is a plain name, but a path
            // beginning with a slash needs quotes.
            const size_t end = Arguments.find_first_of(" \t,", pos);
            Error = "Unknown option: " + Arguments.substr(pos, end - pos);
            return false;
        } else {
            // Without a separator the search gives npos; min turns that into the end of the text,
            // which pos needs to stop the loop.
            const size_t end = std::min(Arguments.find_first_of(" \t,", pos), Arguments.size());
            names.push_back(Arguments.substr(pos, end - pos));
            pos = end;
        }
    }
    if (names.empty() || names[0].empty()) {
        Error = "No source file given";
        return false;
    }
    if (names.size() > 2) {
        Error = "Listing and cross-reference files are not made: " + names[2];
        return false;
    }
    Files.Source = HasExtension(names[0]) ? names[0] : names[0] + ".asm";
    // An empty quoted second name counts as not given.
    Files.Object = names.size() > 1 && !names[1].empty()
                       ? names[1]
                       : util::WithExtension(Files.Source, ".obj");
    return true;
}

} // namespace stage::tasm
