// The worker side of a parallel run: the session as a worker process runs
// it, sending what a compile shows back to the coordinator instead of
// printing it.
#include <stdexcept>

#include "driver/Bcc32ConsoleCompiler.h"
#include "driver/ProgramRun.h"
#include "host/AssemblerStep.h"
#include "parallel/ParallelCompile.h"
#include "parallel/WorkerOutputs.h"
#include "parallel/WorkerPipe.h"
#include "session/FileNames.h"
#include "session/TextSink.h"

namespace {

// Text the session writes straight to its console, as records.
class TRecordSink : public TTextSink {
public:
    TRecordSink(HANDLE APipe, TRecordKind AKind) : FPipe(APipe), FKind(AKind) {}
    void Write(const std::string& Text) override {
        TWorkerRecord record;
        record.Kind = FKind;
        record.Text = Text;
        WriteRecord(FPipe, record);
    }
    void Flush() override {}

private:
    HANDLE FPipe;
    TRecordKind FKind;
};

class TWorkerCompiler : public TConsoleCompiler {
public:
    explicit TWorkerCompiler(HANDLE ARecords)
        : TConsoleCompiler(true), FRecords(ARecords), FOutSink(ARecords, TRecordKind::Output),
          FErrSink(ARecords, TRecordKind::ErrorOutput) {
        SetOutput(FOutSink, FErrSink);
        // The IDE link is the coordinator's: a worker sends it nothing, but
        // counts lines and reports progress as a linked run does.
        FIdeLinked = FStatusPipe != 0;
        FStatusPipe = 0;
        // What the assembler prints goes out at its file's turn too.
        AssemblerRunner = [this](const TChildCommand& Command) { return RunCaptured(Command); };
    }
    ~TWorkerCompiler() override { AssemblerRunner = RunChildProcess; }

    void Compile(const TWorkerRecord& Job);

    void OptionsParsed() override {
        if (FIdeLinked || FStatusPipe != 0)
            FVerbose = true;
        FStatusPipe = 0;
    }
    void ClearProgress() override {}
    void ShowFatal(const std::string& Msg) override {
        TWorkerRecord record;
        record.Kind = TRecordKind::Fatal;
        record.Text = Msg;
        Send(record);
    }
    void ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position) override {
        TWorkerRecord record;
        record.Kind = TRecordKind::Progress;
        record.FileName = FileName;
        record.Lines = Lines;
        record.Position = Position;
        record.Extra = FCurrentLines;
        Send(record);
    }
    void ShowProgressStep(const std::string& FileName, int32_t A, int32_t B) override {
        TWorkerRecord record;
        record.Kind = TRecordKind::ProgressStep;
        record.FileName = FileName;
        record.Line = A;
        record.Context = B;
        Send(record);
    }
    int32_t ShowMessage(uint8_t Kind, int32_t Number, const std::string& FileName, int32_t Line,
                        int32_t Context, const std::string& Text, int32_t Extra) override {
        Send(MessageRecord(TRecordKind::Message, Kind, Number, FileName, Line, Context, Text,
                           Extra));
        return 0;
    }
    int32_t ShowContext(uint8_t Kind, int32_t Number, const std::string& FileName, int32_t Line,
                        int32_t Context, const std::string& Text) override {
        Send(MessageRecord(TRecordKind::Context, Kind, Number, FileName, Line, Context, Text, 0));
        return 0;
    }
    // The coordinator begins and ends each file at its turn.
    void BeginFile(TCompilerFile&) override {}
    void EndFile(TCompilerFile&) override {}
    // The caller ends the process after it.
    void ShowHelp(const std::string& Msg) override {
        TWorkerRecord record;
        record.Kind = TRecordKind::Help;
        record.Text = Msg;
        Send(record);
    }
    // The file's object and assembler source go into its folder, under the
    // names the library gave them.
    std::string OutputOnDisk(const std::string& Name) const override {
        if (!FOutputFolder.empty() && (SameTextAnsi(Name, FJobObject) ||
                                       SameTextAnsi(Name, ChangeFileExt(FJobObject, ".asm"))))
            return InWorkerFolder(FOutputFolder, Name);
        return Name;
    }

private:
    int32_t RunCaptured(const TChildCommand& Command) {
        std::string out, err;
        const int32_t code = RunChildProcessCapturing(Command, out, err);
        for (const auto& captured : {std::make_pair(TRecordKind::ChildStdOut, &out),
                                     std::make_pair(TRecordKind::ChildStdErr, &err)}) {
            if (captured.second->empty())
                continue;
            TWorkerRecord record;
            record.Kind = captured.first;
            record.Text = std::move(*captured.second);
            Send(record);
        }
        return code;
    }

    static TWorkerRecord MessageRecord(TRecordKind RecordKind, uint8_t Kind, int32_t Number,
                                       const std::string& FileName, int32_t Line, int32_t Context,
                                       const std::string& Text, int32_t Extra) {
        TWorkerRecord record;
        record.Kind = RecordKind;
        record.MessageKind = Kind;
        record.Number = Number;
        record.FileName = FileName;
        record.Line = Line;
        record.Context = Context;
        record.Text = Text;
        record.Extra = Extra;
        return record;
    }
    void Send(const TWorkerRecord& Record) {
        // A coordinator that went away ends the worker.
        if (!WriteRecord(FRecords, Record))
            ExitProcess(1);
    }

    HANDLE FRecords;
    bool FIdeLinked = false;
    // The job's object, and the folder its outputs go into until its turn.
    std::string FJobObject;
    std::string FOutputFolder;
    TRecordSink FOutSink;
    TRecordSink FErrSink;
};

void TWorkerCompiler::Compile(const TWorkerRecord& Job) {
    FAborted = false;
    if (Job.Extra != 0)
        FPchOptions->SwitchOff();
    const bool withPch = !FPchOptions->PchHeader.empty();
    const int fatals = FFatalCount, errors = FErrorCount, warnings = FWarningCount;
    // The worker never reads its list of sources; cleared, the copy that
    // gives this file's share stays small however many files came before.
    FCounters.Sources.clear();
    const TRunCounters counters = FCounters;
    TCompilerFile file(Job.FileName, CreateFileData(Job.FileName), Job.Text);
    file.Args = Job.Args;
    FJobObject = Job.Text;
    FOutputFolder = Job.Folder;
    // A folder that cannot be made fails the outputs' opens, which name the
    // object as the one-process run does.
    CreateDirectoryA(FOutputFolder.c_str(), nullptr);
    TWorkerRecord done;
    try {
        done.Outcome.Ok = CompileFile(file, false);
    } catch (const std::exception& error) {
        done.Kind = TRecordKind::Failed;
        done.Text = error.what();
    } catch (...) {
        done.Kind = TRecordKind::Failed;
        done.Text = "Unknown error";
    }
    FCurrent = nullptr;
    TFileOutcome& outcome = done.Outcome;
    outcome.Left = ListWorkerFolder(FOutputFolder);
    FJobObject.clear();
    FOutputFolder.clear();
    outcome.Aborted = FAborted;
    outcome.Lines = FCurrentLines;
    outcome.Elapsed = file.Elapsed;
    outcome.Fatals = FFatalCount - fatals;
    outcome.Errors = FErrorCount - errors;
    outcome.Warnings = FWarningCount - warnings;
    outcome.Line = file.Line;
    outcome.PchSwitchedOff = withPch && FPchOptions->PchHeader.empty();
    outcome.Counters = SubtractCounters(FCounters, counters);
    Send(done);
}

// A crash ends the worker at once, quietly: no crash dialog or debugger keeps
// it, and the run, which sees its pipe end, reports the file it compiled.
LONG WINAPI EndWorkerOnCrash(EXCEPTION_POINTERS* Exception) {
    TerminateProcess(GetCurrentProcess(), Exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

HANDLE HandleNumber(const std::string& Text) {
    return reinterpret_cast<HANDLE>(
        static_cast<uintptr_t>(std::strtoul(Text.c_str(), nullptr, 10)));
}

} // namespace

std::string ArgumentsAfterProgram(const std::string& CommandLine) {
    const char* rest = SkipArgument(CommandLine.c_str());
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    return rest;
}

bool IsWorkerCommandLine(const std::string& CommandLine) {
    return ArgumentsAfterProgram(CommandLine).rfind(WorkerSwitch, 0) == 0;
}

int RunCompileWorker(const std::string& CommandLine) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndWorkerOnCrash);
    // "--ferrule-compile-worker=<jobs>,<records>"
    const std::string rest = ArgumentsAfterProgram(CommandLine).substr(sizeof WorkerSwitch - 1);
    const size_t comma = rest.find(',');
    if (comma == std::string::npos)
        return 1;
    HANDLE jobs = HandleNumber(rest.substr(0, comma));
    HANDLE records = HandleNumber(rest.substr(comma + 1));
    // The assembler must not hold the pipes: the coordinator sees a worker's
    // end by its record pipe's end.
    SetHandleInformation(jobs, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(records, HANDLE_FLAG_INHERIT, 0);
    TWorkerRecord first;
    if (!ReadRecord(jobs, first) || first.Kind != TRecordKind::Arguments)
        return 1;
    const std::string& arguments = first.Text;
    try {
        TWorkerCompiler session(records);
        SettleCompilerDir();
        // The same options as the coordinator's, bcc32.cfg first.
        session.ParseCommandLine(ConfigurationPrefix("ferrulecc " + arguments) + arguments);
        ApplyQtPlatformHeader(session);
        // The coordinator did the object checks.
        session.FAutoMake = false;
        session.PrepareLoop();
        // Jobs are handed to the workers that are ready first.
        TWorkerRecord ready;
        ready.Kind = TRecordKind::Ready;
        if (!WriteRecord(records, ready))
            return 1;
        TWorkerRecord job;
        while (ReadRecord(jobs, job) && job.Kind == TRecordKind::Job)
            session.Compile(job);
    } catch (const std::exception& error) {
        TWorkerRecord failed;
        failed.Kind = TRecordKind::Failed;
        failed.Text = error.what();
        WriteRecord(records, failed);
        return 1;
    }
    return 0;
}
