#include <cstdlib>

#include "Utils.h"
#include "driver/Banner.h"
#include "driver/Bcc32ConsoleCompiler.h"
#include "host/ChildProcess.h"
#include "session/TextSink.h"

namespace {

const char* const AdditionalOptions[] = {
    "Additional options:",
    "  -pch=<filename>     Use PCH file (ignores -H=<filename> by default)",
    "  -pchH=              Use <filename> as PCH output file",
    "  -pchH               Use -H=<filename> as PCH output file",
    "  -pchI<filename>     Force include this file into the PCH file (usage like -I)",
    "  -FI<filename>       Force include this file (usage like -I)",
    "  -verbose            Display file progress",
    "  -automake           Compile only modified files",
    "  -autolib=<filename> Add the compiled .obj files to a .lib file",
    "  -pchX=<filename>    Do not use the PCH file for this source file",
    "  -report             Print a report of the run after the summary",
    "  -report=<filename>  Write the report of the run to a JSON file",
    "  -trace=<filename>   Write the timeline of the run to a JSON trace file",
    "  -parallel           Compile in one worker process per logical processor",
    "  -parallel=<n>       Compile in <n> worker processes",
    "  -messages=msvc      Show messages as file(line): error E2451: text",
    "  -cache=<folder>     Keep compiles in the compile cache <folder>",
    "  -cache              Use the default compile cache; -cache- none",
    "  -cache-base=<dir>   Paths below <dir> enter cache keys relative to it",
    "  -cache-size=<n>     The cache's limit in bytes, or with K, M or G (5G)",
    "  -cache-stats        Show the cache's figures",
    "  -cache-zero         Zero the cache's counts of hits and misses",
    "  -cache-clear        Empty the cache",
    "  -cache-remote=<url> Share the cache with a build-cache server over HTTP",
    "  -cache-remote-readonly",
    "                      Only look up on the server, never upload",
    "  --version           Show the version and exit",
};

// -h, -?, /H, /? and so on.
bool IsHelpSwitch(const std::string& Arg) {
    return Arg.size() == 2 && (Arg[0] == '-' || Arg[0] == '/') &&
           (Arg[1] == 'h' || Arg[1] == 'H' || Arg[1] == '?');
}

} // namespace

void WriteHelpScreen(TTextSink& Out, const std::string& Msg) {
    Out.WriteLine("");
    if (!Msg.empty()) {
        Out.WriteLine(Msg);
        Out.WriteLine("");
    }
    for (const char* line : AdditionalOptions)
        Out.WriteLine(line);
    Out.WriteLine("");
    // The version goes behind the fixed block, where the stand-alone
    // compiler's help, with its own first line, follows.
    Out.WriteLine(Banner);
    Out.Flush();
}

std::string HelpArguments(const std::string& CommandLine) {
    TStringList args;
    SplitCommandLine(&args, CommandLine.c_str(), true);
    bool asksForHelp = false;
    for (const std::string& arg : args)
        asksForHelp = asksForHelp || IsHelpSwitch(Unquote(arg));
    if (!asksForHelp)
        return "-h";
    // Source names would make the stand-alone compiler compile them.
    for (size_t i = args.size(); i-- > 0;)
        if (IsExistingFile(Unquote(args[i])))
            args.erase(args.begin() + i);
    return JoinStrings(args, " ");
}

void ShowHelpScreen(TCompiler& Session, const std::string& Msg) {
    WriteHelpScreen(Session.Out(), Msg);
    std::string command =
        "\"" + ProgramFolder() + "bcc32.exe\" " + HelpArguments(GetCommandLineA());
    // A missing stand-alone compiler leaves just the block above.
    RunChildProcess({command, ""});
}
