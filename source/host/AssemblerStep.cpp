#include "host/AssemblerStep.h"

#include <windows.h>

#include "Utils.h"
#include "host/ChildProcess.h"
#include "host/CompilerCallbacks.h"
#include "session/Bcc32Compiler.h"
#include "session/TextSink.h"

std::function<int32_t(const TChildCommand& Command)> AssemblerRunner = RunChildProcess;

bool AssemblerCommand(const std::string& AsmFile, const std::string& ProgramDir,
                      TChildCommand& Command) {
    // For C:\out\x.asm the command names only x.asm and x.obj, and WorkDir is C:\out, so the
    // object lands beside its source.
    const std::string source = ExtractFileName(AsmFile);
    std::string program, quotedSource, quotedObject;
    if (!QuoteFileName(ProgramDir + "tasm32.exe", program) ||
        !QuoteFileName(source, quotedSource) ||
        !QuoteFileName(ChangeFileExt(source, ".obj"), quotedObject))
        return false;
    Command.CommandLine = program + " " + quotedSource + ", " + quotedObject;
    Command.WorkDir = ExtractFileDir(AsmFile);
    return true;
}

int32_t RunAssembler(const std::string& FileName) {
    TChildCommand command;
    if (!AssemblerCommand(FileName, ProgramFolder(), command))
        return -1;
    TSessionEvents& events = CurrentCompiler->Events();
    if (!events.CapturesChildOutput())
        return AssemblerRunner(command);
    // Shown where the events show it (a worker's: at its file's turn).
    std::string out, err;
    const int32_t code = RunChildProcessCapturing(command, out, err);
    if (!out.empty())
        events.ShowChildOutput(false, out);
    if (!err.empty())
        events.ShowChildOutput(true, err);
    return code;
}

void AssembleOutput(TOpenFile* File) {
    // Messages name the file as the library does; the assembler works on it
    // where it is.
    const std::string name = File->FileName;
    // Both names are copied because CloseOpenFile frees File, which must not be touched
    // afterwards.
    const std::string path = File->PathOnDisk();
    if (!CloseOpenFile(File)) {
        ReportDriverError("Cannot write to file");
        return;
    }
    TCompiler& session = *CurrentCompiler;
    // The assembler writes to the same console; what the driver holds goes
    // out first.
    session.Out().Flush();
    session.Err().Flush();
    int32_t code = RunAssembler(path);
    // RunAssembler gives -1 both when a name cannot be quoted and when the runner reports that
    // nothing was started.
    if (code == -1)
        ReportDriverFatal("F0000", "tasm32.exe not found.");
    else if (code != 0)
        ReportDriverFatal("F0000", "Tasm32 returned with an error while assembling the file %s",
                          {name});
    else
        session.AppendOptionRecords(ChangeFileExt(path, ".obj"));
}
