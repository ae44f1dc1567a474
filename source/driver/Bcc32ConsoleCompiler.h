// The console compiler: the session as ferrulecc shows it on the console,
// with the options of the front end, the help screen, Ctrl+C handling and the
// link to an IDE plug-in (status records on a pipe, an abort region).
#pragma once

#include <cstdint>
#include <string>

#include "session/Bcc32Compiler.h"

// First byte of the abort region an IDE plug-in may create; null when there
// is none. Any value but 0 asks the run to stop.
extern volatile uint8_t* AbortFlag;

class TConsoleCompiler : public TCompiler {
public:
    explicit TConsoleCompiler(bool BindCompiler);
    ~TConsoleCompiler() override;

    void ClearProgress() override;
    void CustomOption(const std::string& Arg, bool& PassOn) override;
    // Sends the start records to the plug-in.
    void OptionsParsed() override;
    void ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position) override;
    int32_t ShowMessage(uint8_t Kind, int32_t Number, const std::string& FileName, int32_t Line,
                        int32_t Context, const std::string& Text, int32_t Extra) override;
    int32_t ShowContext(uint8_t Kind, int32_t Number, const std::string& FileName, int32_t Line,
                        int32_t Context, const std::string& Text) override;
    void BeginFile(TCompilerFile& File) override;
    void EndFile(TCompilerFile& File) override;
    bool CompileAll() override;
    // In worker processes when more than one is asked for.
    bool CompileFiles(int Count, bool PchFirst) override;
    // Prints the help screen, runs the stand-alone compiler's own help and
    // ends the process with exit code 1.
    void ShowHelp(const std::string& Msg) override;
    // Sets FAborted when the IDE asked to stop through the abort region.
    void CheckAbort() override;

    // Writes one status record to the pipe; true when it went. Without a pipe
    // it does nothing; a pipe that fails, or a number that names no pipe, is
    // dropped with one error line, and the run goes on on the console.
    bool SendStatus(char Kind, const std::string& Payload);

    // Write end of the IDE's status pipe as a number; 0 when none. From
    // FERRULECC_STATUSPIPE, replaced by -statuspipe=.
    uint32_t FStatusPipe = 0;
    // Progress records name the file being read (FERRULECC_SENDHEADERFILES,
    // -sendheaderfiles).
    bool FSendHeaderFiles = false;
    // -autolib=: the library to build.
    std::string FLibFile;
    // -tlib: build the library from the listed files without compiling.
    bool FLibOnly = false;
    // -parallel=N: N worker processes; -parallel: AllProcessors; 0 when not
    // given (FERRULECC_PARALLEL decides then).
    int FParallel = 0;
    // The command line's arguments after the program name, as the workers
    // are started with them.
    std::string FWorkerArguments;

    static constexpr int AllProcessors = -1;
    // The worker processes the run asks for; 1 is the one-process loop. A bad
    // FERRULECC_PARALLEL gives a warning and 1.
    int ParallelWorkers();
};

// The number of -parallel=N: a positive decimal number; 0 for anything else.
int ParseWorkerCount(const std::string& Text);
// The value of FERRULECC_PARALLEL: a number as for -parallel=, or "all" (any
// case) for one worker per logical processor, as -parallel asks; blanks
// around it are ignored. 0 for anything else.
int ParseWorkerVariable(const std::string& Text);

// ---- Status records ---------------------------------------------------------
// A record is the kind letter, the process id as an integer field, the
// payload and a 0 byte; texts go in the ANSI code page without length or end.

// An integer field: the byte 0x02 and Value, 32-bit little-endian.
std::string PackInt(int32_t Value);
std::string StatusRecord(char Kind, uint32_t ProcessId, const std::string& Payload);
// "P": the lines read so far, and with SendHeaderFiles the name part of the
// file being read.
std::string ProgressPayload(int32_t Lines, const std::string& FileName, bool SendHeaderFiles);
// "M": kind, number, line and context, the file name with "/" as "", the
// byte 0x01 and the text as the compiler gave it.
std::string MessagePayload(uint8_t Kind, int32_t Number, int32_t Line, int32_t Context,
                           const std::string& FileName, const std::string& Text);
// The abort region of a process: "Local\ferrule_Abort_<pid>", without the
// namespace on systems that have none.
std::string AbortRegionName(uint32_t ProcessId, bool LocalNamespace);

// The lines of the driver's own options that head the help screen, then the
// banner with the version.
void WriteHelpScreen(TTextSink& Out, const std::string& Msg);
// The arguments for the stand-alone compiler's help: those of CommandLine
// (program name skipped) that name no existing file, when one of them asks for
// help as -h or -?; otherwise "-h".
std::string HelpArguments(const std::string& CommandLine);
