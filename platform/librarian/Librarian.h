// The librarian: runs a command in the vendor librarian's syntax, the library
// file and then " +" and each object file, names in double quotes:
//   "lib\x.lib" +"a.obj" +"b.obj"
// and writes the library in the OMF library format.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace stage {

enum class LibrarianSeverity { Warning, Error };

struct LibrarianMessage {
    LibrarianSeverity Severity = LibrarianSeverity::Error;
    std::string Text; // names the file concerned
};

using LibrarianSink = std::function<void(const LibrarianMessage&)>;

struct LibrarianCommand {
    std::string Library;
    std::vector<std::string> Objects; // in command order
};

// Splits the command; false with Error set when it is not of the form above.
// Names may also be given without quotes when they hold no blank.
bool ParseLibrarianCommand(const std::string& Command, LibrarianCommand& Out, std::string& Error);

// Runs the command. An existing library is updated: its modules stay, in
// order, except one whose module name (the name in its header record) an added
// object also carries, which the object replaces; the old file is kept as the
// library's name with the extension ".BAK". Returns 0 on success. On a missing
// or damaged object, or any other failure, reports it to Sink, returns 1 and
// leaves the library file as it was. Warnings (a public name defined by two
// modules: the first one keeps it) do not fail the run.
int RunLibrarian(const std::string& Command, const LibrarianSink& Sink);

} // namespace stage
