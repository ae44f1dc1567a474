// The console compiler: the session as ferrulecc shows it on the console,
// with the options of the front end, the help screen, Ctrl+C handling and the
// link to an IDE plug-in (status records on a pipe, an abort region).
#pragma once

#include <cstdint>
#include <string>

#include <memory>

#include "session/Bcc32Compiler.h"
#include "session/OptionTable.h"
#include "session/SessionEvents.h"

// First byte of the abort region an IDE plug-in may create; null when there
// is none. Any value but 0 asks the run to stop.
extern volatile uint8_t* AbortFlag;

class TConsoleCompiler : public TCompiler {
public:
    explicit TConsoleCompiler(bool BindCompiler);
    ~TConsoleCompiler() override;

    // Sends the start records to the plug-in.
    void OptionsParsed() override;
    bool CompileAll() override;
    // In worker processes when more than one is asked for.
    bool CompileFiles(int Count, bool PchFirst) override;
    // Sets FAborted when the IDE asked to stop through the abort region.
    void CheckAbort() override;

    // Writes one status record to the pipe; true when it went. Without a pipe
    // it does nothing; a pipe that fails, or a number that names no pipe, is
    // dropped with one error line, and the run goes on on the console.
    bool SendStatus(char Kind, const std::string& Payload);

    // The run's command line, which its workers prepare their runs from.
    std::string FRunCommandLine;

    // FERRULECC_MESSAGES, when -messages= was not given; a bad value gives a
    // warning and leaves the default.
    void ApplyMessageStyleVariable();

    // The worker processes the run asks for; 1 is the one-process loop. By
    // default one per logical processor; a bad FERRULECC_PARALLEL gives a
    // warning and 1.
    int ParallelWorkers();

private:
    // Every event goes to the plug-in while its pipe works, else to the
    // console.
    std::unique_ptr<TSessionEvents> FLinkEvents;
};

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

// Prints the help screen and runs the stand-alone compiler's own help.
void ShowHelpScreen(TCompiler& Session, const std::string& Msg);
// The lines of the driver's own options that head the help screen, then the
// banner with the version.
void WriteHelpScreen(TTextSink& Out, const std::string& Msg);
// The arguments for the stand-alone compiler's help: those of CommandLine
// (program name skipped) that name no existing file, when one of them asks for
// help as -h or -?; otherwise "-h".
std::string HelpArguments(const std::string& CommandLine);
