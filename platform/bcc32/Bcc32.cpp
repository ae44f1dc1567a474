/*
 * Runs a whole command line of compiles in one process. RunBcc32 parses the arguments, settles
 * banner, help and missing sources, hands the callback table to the library once and then calls
 * CompileOne for each source. The table's ShowContext and ShowMessage print what the library
 * reports, and GoOn answers its progress calls.
 */
#include "Bcc32.h"

#include "CallbackTable.h"
#include "CommandLine.h"
#include "ConsoleOutput.h"
#include "DiskFiles.h"
#include "Help.h"
#include "Options.h"
#include "WholeFiles.h"

#include <windows.h>

#include <cstdio>

namespace stage {
namespace {

constexpr char Banner[] = "ferrule stage compiler 1.0 for 32-bit Windows";

// Compiler texts are UTF-8 when the library runs on comp32x.dll.
bool TextsAreUtf8() {
    return GetModuleHandleA("comp32x.dll") != nullptr;
}

std::string CurrentDir() {
    char dir[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(sizeof dir, dir);
    // A path too long for the buffer makes the call return the size needed, so that case yields an
    // empty string, as a failure does.
    return length > 0 && length < sizeof dir ? std::string(dir, length) : std::string();
}

std::string ShownName(const char* FileName) {
    if (!FileName || !*FileName)
        return {};
    std::string name = FileName;
    for (char& c : name)
        if (c == '/')
            c = '\\';
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
    // Without a full path the name is shown as given, with backslashes.
    if (length == 0 || length >= sizeof full)
        return name;
    return RelativePath(CurrentDir(), full);
}

void Print(const ConsoleLine& Line) {
    FILE* stream = Line.Stream == ConsoleStream::Out ? stdout : stderr;
    std::fputs(Line.Text.c_str(), stream);
    std::fputc('\n', stream);
    // Flushing each line keeps stdout and stderr in order on a shared console.
    std::fflush(stream);
}

void __stdcall ShowContext(const char* Text, int32_t, int32_t, int32_t Line, const char* FileName,
                           int32_t, int32_t) {
    std::string shown = ShownName(FileName);
    std::string text = Text ? Text : "";
    Print(FormatContextLine(shown, Line,
                            shown.empty() ? text : CompilerTextToConsole(text, TextsAreUtf8())));
}

int32_t __stdcall ShowMessage(int32_t, const char* Text, int32_t, int32_t Context, int32_t Line,
                              const char* FileName, int32_t, int32_t Kind) {
    Print(FormatMessageLine(Kind & 0xFF, ShownName(FileName), Line, Context,
                            CompilerTextToConsole(Text ? Text : "", TextsAreUtf8())));
    return 0;
}

int32_t __stdcall GoOn(int32_t, int32_t, const char*, int32_t) {
    return 0;
}

CompilerCallbacks ConsoleCallbacks() {
    CompilerCallbacks table = disk::CallbackTable();
    table.OnContext = ShowContext;
    table.OnProgress = GoOn;
    table.OnMessage = ShowMessage;
    return table;
}

bool CompileOne(const Bcc32Command& Command, const std::string& Source) {
    CompileOptions names;
    names.ObjectName = Command.ObjectName;
    names.ObjectDir = Command.ObjectDir;
    std::string object = ObjectFileName(Source, names);
    // The parser keeps -o for itself, so this is the only one handed on; the quotes protect blanks
    // in the path.
    std::string options = Command.CompilerOptions + " -o\"" + object + "\"";
    uint8_t flag = 1;
    SetTotalLines(0);
    bool compiled = (CppCompile(Source.c_str(), options.c_str(), 0, &flag, nullptr) & 0xFF) != 0;
    // Removes whatever object lies under that name, so that a failed source leaves none for a
    // linker to pick up.
    if (!compiled)
        DeleteFileA(object.c_str());
    return compiled;
}

} // namespace

int RunBcc32(const char* CommandLine) {
    Bcc32Command command = ParseBcc32Arguments(
        ProcessArguments(CommandLine),
        [](const std::string& Name, std::string& Text) { return util::ReadWholeFile(Name, Text); });
    if (!command.Quiet || command.Help)
        Print({ConsoleStream::Out, Banner});
    // No arguments at all, or just -o or -n, show the help and exit with 0; "-q" alone is also a
    // compiler option and so ends in the error below.
    if (command.Help || (command.Sources.empty() && command.CompilerOptions.empty())) {
        std::fputs(Bcc32HelpText().c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (command.Sources.empty()) {
        Print({ConsoleStream::Err, "Error E2266: No file names given"});
        return 1;
    }
    // The library keeps the table for the rest of the process.
    static const CompilerCallbacks callbacks = ConsoleCallbacks();
    CppInitialize(&callbacks);
    bool ok = true;
    // CompileOne stands before "&& ok" so that a failure does not keep the remaining sources from
    // being compiled.
    for (const auto& source : command.Sources)
        ok = CompileOne(command, source) && ok;
    return ok ? 0 : 1;
}

} // namespace stage
