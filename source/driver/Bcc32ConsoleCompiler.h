// The console compiler: the session as ferrulecc shows it on the console,
// with the options of the front end, the help screen and Ctrl+C handling.
#pragma once

#include <cstdint>
#include <string>

#include "session/Bcc32Compiler.h"

// First byte of the abort region an IDE plug-in may map; null when none (this
// build maps no region). Any value but 0 asks the run to stop.
extern volatile uint8_t* AbortFlag;

class TConsoleCompiler : public TCompiler {
public:
    explicit TConsoleCompiler(bool BindCompiler);
    ~TConsoleCompiler() override;

    void CustomOption(const std::string& Arg, bool& PassOn) override;
    void ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position) override;
    int32_t ShowMessage(uint8_t Kind, int32_t Number, const std::string& FileName, int32_t Line,
                        int32_t Context, const std::string& Text, int32_t Extra) override;
    int32_t ShowContext(uint8_t Kind, int32_t Number, const std::string& FileName, int32_t Line,
                        int32_t Context, const std::string& Text) override;
    void BeginFile(TCompilerFile& File) override;
    void EndFile(TCompilerFile& File) override;
    bool CompileAll() override;
    // Prints the help screen, runs the stand-alone compiler's own help and
    // ends the process with exit code 1.
    void ShowHelp(const std::string& Msg) override;

    // -statuspipe=: write end of the IDE's status pipe; 0 when none. Only
    // recorded: this build sends no status records.
    uint32_t FStatusPipe = 0;
    // -sendheaderfiles: progress records would name the file being read.
    bool FSendHeaderFiles = false;
    // -autolib=: the library to build.
    std::string FLibFile;
    // -tlib: build the library from the listed files without compiling.
    bool FLibOnly = false;

private:
    // Sets FAborted when the IDE asked to stop through the abort region.
    void CheckAbort();
};

// The lines of the driver's own options that head the help screen.
void WriteHelpScreen(TTextSink& Out, const std::string& Msg);
// The arguments for the stand-alone compiler's help: those of CommandLine
// (program name skipped) that name no existing file, when one of them asks for
// help as -h or -?; otherwise "-h".
std::string HelpArguments(const std::string& CommandLine);
