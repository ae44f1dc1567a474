#include "Utils.h"
#include "host/Bcc32CompilerInterface.h"
#include "host/CompilerCallbacks.h"
#include "host/LibraryGuard.h"
#include "patch/Hooking.h"
#include "patch/RuntimeAcceleration.h"
#include "session/Bcc32Compiler.h"
#include "session/CompileCache.h"
#include "session/ConsoleEvents.h"
#include "session/FileAccess.h"
#include "session/TextSink.h"

// Points to the session constructed last. A destructor clears it only when it still names that
// session, so ending an older one leaves a newer one in place.
TCompiler* CurrentCompiler = nullptr;

namespace {

bool IsConsole(HANDLE Handle) {
    DWORD mode;
    return GetConsoleMode(Handle, &mode) != 0;
}

// The session's answers to its file access.
class TSessionTexts final : public TSourceTexts {
public:
    explicit TSessionTexts(const TCompiler& Session) : FSession(Session) {}

    bool GeneratedText(const std::string& Name, std::string& Text) override {
        return FSession.GeneratedSourceText(Name, Text);
    }
    bool GeneratedStamp(const std::string& Name, TFileStamp& Stamp) override {
        const int32_t date = FSession.VirtualFileDate(Name);
        if (date == 0)
            return false;
        Stamp = TFileStamp(date, FSession.FPchOptions->HeaderWriteTime);
        return true;
    }
    bool InjectedText(const std::string& Name, std::string& Text) override {
        return FSession.InjectedSourceText(Name, Text);
    }
    // The source being compiled is read once; outside the loop nothing is
    // read twice.
    bool MayCache(const std::string& Name) override {
        const bool isMain = FSession.FCurrent && Name == FSession.FCurrent->FileName;
        return !isMain && FSession.FCompiling;
    }

private:
    const TCompiler& FSession;
};

} // namespace

TCompilerFile::TCompilerFile(const std::string& AFileName, std::unique_ptr<TCompilerFileData> AData,
                             const std::string& AObjName)
    : FileName(AFileName), Data(std::move(AData)), ObjName(AObjName) {
}

void TCompilerFile::Finish(int32_t ALines, int64_t AElapsed) {
    Lines = ALines;
    Elapsed = AElapsed;
}

TCompiler::TCompiler(bool BindCompiler)
    : FBindCompiler(BindCompiler), FOpenFiles(std::make_unique<TOpenFiles>()),
      FConsole(std::make_unique<TConsoleEvents>(*this, StandardOutput(), StandardError())),
      FEvents(FConsole.get()) {
    CurrentCompiler = this;
    // A handle's value tells nothing of its kind; only a console answers
    // GetConsoleMode (a pipe, a file or NUL does not).
    FConsoleOutput = IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
    FCurrentDir = ExcludeTrailingBackslashes(CurrentDir());
    FCurrentDirSlash = FCurrentDir + "\\";
    BindCompilerLibrary();
    if (FBindCompiler) {
        CallLibrary([] { CompilerLibrary.CppInitialize(&CompilerCallbacks); });
        if (!PatchingDisabled())
            PatchBackEndRuntime(CompilerLibrary.BackEndModule, "COMPILE");
    }
    FSourceTexts = std::make_unique<TSessionTexts>(*this);
    FFileAccess = std::make_unique<TFileAccess>(FCounters, *FSourceTexts);
    FPchExcluded = std::make_unique<TStringIntegerHash>();
    FListedFiles = std::make_unique<TStringIntegerHash>();
    FPchOptions = std::make_unique<TPCHOptions>();
    // Empty; the parse installs the back end's file-open hooks when a
    // precompiled-header file is used.
    FImportHooks = std::make_unique<TJclPeMapImgHooks>();
    FStartTime = std::chrono::steady_clock::now();
}

TCompiler::~TCompiler() {
    // Every hooked slot gets the system's function back before the kept file
    // is closed.
    FImportHooks.reset();
    if (FSharedPchHandle && FSharedPchHandle != INVALID_HANDLE_VALUE)
        CloseHandle(FSharedPchHandle);
    FSharedPchHandle = nullptr;
    if (CurrentCompiler == this)
        CurrentCompiler = nullptr;
}

void TCompiler::SetEvents(TSessionEvents* Events) {
    FEvents = Events ? Events : FConsole.get();
}

void TCompiler::SetOutput(TTextSink& Out, TTextSink& Err) {
    FConsole->SetOutput(Out, Err);
}

void TCompiler::ClearProgress() {
    FEvents->ClearProgress();
}

void TCompiler::ShowFatal(const std::string& Msg) {
    FEvents->ShowFatal(Msg);
}

void TCompiler::ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position) {
    FEvents->ShowProgress(FileName, Lines, Position);
    CheckAbort();
}

void TCompiler::ShowProgressStep(const std::string& FileName, int32_t A, int32_t B) {
    FEvents->ShowProgressStep(FileName, A, B);
}

int32_t TCompiler::ShowMessage(uint8_t Kind, int32_t Number, const std::string& FileName,
                               int32_t Line, int32_t Context, const std::string& Text,
                               int32_t Extra) {
    const int32_t answer =
        FEvents->ShowMessage({Kind, Number, FileName, Line, Context, Text, Extra});
    CheckAbort();
    return answer;
}

int32_t TCompiler::ShowContext(uint8_t Kind, int32_t Number, const std::string& FileName,
                               int32_t Line, int32_t Context, const std::string& Text) {
    FEvents->ShowContext({Kind, Number, FileName, Line, Context, Text, 0});
    CheckAbort();
    return 0;
}

void TCompiler::BeginFile(TCompilerFile& File) {
    FEvents->BeginFile(File);
    CheckAbort();
}

void TCompiler::EndFile(TCompilerFile& File) {
    FEvents->EndFile(File);
    CheckAbort();
}

void TCompiler::ShowCacheWarning(const std::string& Subject, const std::string& Text) {
    for (const std::string& shown : FCacheWarnings)
        if (shown == Subject)
            return;
    FCacheWarnings.push_back(Subject);
    FEvents->ShowCacheWarning(Subject, Text);
}

void TCompiler::ShowHelp(const std::string& Msg) {
    FEvents->ShowHelp(Msg);
}

void TCompiler::ShowReplayedProgress(const std::string& FileName, int64_t Lines, int64_t Position,
                                     int32_t CurrentLines) {
    FCurrentLines = CurrentLines;
    if (FCurrent) {
        FCurrent->Lines = CurrentLines;
        FCurrent->Line = static_cast<int32_t>(Position);
    }
    ShowProgress(FileName, Lines, Position);
}

// Returns null for an empty name. FFiles owns the result, whose address survives later insertions
// but not RemoveFile.
TCompilerFile* TCompiler::AddFile(const std::string& FileName, const std::string& ObjName,
                                  int Index) {
    if (FileName.empty())
        return nullptr;
    std::string objName = ObjName;
    // With the object folder "C:\out", "src\a.cpp" gives "C:\out\a.obj"; without one it gives
    // "src\a.obj", beside the source. A name passed in is used unchanged.
    if (objName.empty() && !FObjectDir.empty())
        objName =
            IncludeTrailingBackslash(FObjectDir) + ChangeFileExt(ExtractFileName(FileName), ".obj");
    else if (objName.empty())
        objName = ChangeFileExt(FileName, ".obj");
    auto file = std::make_unique<TCompilerFile>(FileName, CreateFileData(FileName), objName);
    TCompilerFile* result = file.get();
    if (Index < 0 || Index >= FileCount())
        FFiles.push_back(std::move(file));
    else
        FFiles.insert(FFiles.begin() + Index, std::move(file));
    // IsFileListed folds its argument the same way, so case does not matter, but two different
    // paths to one file stay two names.
    std::string key = LowerCaseAnsi(FileName);
    FListedFiles->Add(HashString(key), key, 1);
    return result;
}

bool TCompiler::IsFileListed(const std::string& FileName) const {
    return FListedFiles->Contains(LowerCaseAnsi(FileName));
}

// Index must be in range. The file object is destroyed with its entry.
void TCompiler::RemoveFile(int Index) {
    FFiles.erase(FFiles.begin() + Index);
}

// FObjectNamesIndexed counts the leading list entries already in the name set. With three entries
// and a count of 1, the loop adds the last two. This relies on the list growing only at its end.
void TCompiler::AddObjectFile(const std::string& ObjName) {
    // The parser and the library-only mode append to the list directly.
    for (; FObjectNamesIndexed < FObjectFiles.size(); ++FObjectNamesIndexed)
        FObjectNames.Add(FObjectFiles[FObjectNamesIndexed]);
    if (FObjectNames.Contains(ObjName))
        return;
    // The set receives this name at the next call, when the loop above catches up.
    FObjectFiles.push_back(ObjName);
}

void TCompiler::SetObjectDir(const std::string& Dir) {
    if (Dir.empty()) {
        FObjectDir.clear();
        return;
    }
    // The added file name makes the whole of Dir the folder part, which ExtractFileDir then
    // returns.
    std::string dummy = ExpandRelativePath(FCurrentDir, Dir + "\\dummy");
    FObjectDir = ExcludeTrailingBackslashes(ExtractFileDir(dummy));
}

std::string TCompiler::FileArguments(const TCompilerFile& File) const {
    // A file's own arguments replace the session's; they are not added to them.
    std::string args = File.Args.empty() ? FCompilerArgs : File.Args;
    // The compiler takes .cc for C; -P makes it C++.
    if (HasFileExt(File.FileName, ".cc"))
        args += " -P ";
    return args;
}

void TCompiler::ReportProgress(const std::string& FileName, int64_t Lines, int64_t Position) {
    if (!FCurrent)
        return;
    FCurrent->Line = static_cast<int32_t>(Position);
    if (!FVerbose)
        return;
    uint32_t step = FConsoleOutput ? 100000 : 10000;
    // Until Finish stores the final count, Lines holds the count at the last display. With a step
    // of 10000 the first display comes at 10001 lines or later, and the next one more than 10000
    // lines after that.
    if (static_cast<uint32_t>(FCurrentLines) > static_cast<uint32_t>(FCurrent->Lines) + step) {
        FCurrent->Lines = FCurrentLines;
        ShowProgress(FileName, Lines, Position);
    }
}

// Runs live during the loop and is frozen afterwards. CompileAll must therefore store this value
// in FElapsed before it clears FCompiling.
int64_t TCompiler::ElapsedMs() const {
    if (!FCompiling)
        return FElapsed;
    auto elapsed = std::chrono::steady_clock::now() - FStartTime;
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

void TCompiler::OptionsParsed() {
}

void TCompiler::CompilerNotify() {
}

std::string TCompiler::OutputOnDisk(const std::string& Name) const {
    const TPCHOptions& pch = *FPchOptions;
    if (FPchFirst && !pch.AsideObject.empty() && Name == pch.AsideObject)
        return Name + pch.AsideSuffix;
    return Name;
}

std::unique_ptr<TCompilerFileData> TCompiler::CreateFileData(const std::string&) const {
    return nullptr;
}

void TCompiler::SwitchOffPch() {
    FPchOptions->SwitchOff();
}
