// The compile session: the option model the parser fills, the files of the
// run, the per-run caches and counters, the compile loop, and the virtual
// operations through which output, sources and options are extended.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "NamedLock.h"
#include "Utils.h"
#include "cache/CacheSettings.h"
#include "session/CompileOutcome.h"
#include "session/DirectorySearch.h"
#include "session/MessageStyle.h"
#include "session/RunReport.h"
#include "session/SessionEvents.h"

class TStream;
class TFileAccess;
class TSourceTexts;
class TTextSink;
class TSessionEvents;
class TJclPeMapImgHooks;
class TOpenFiles;
class TConsoleEvents;
class TTrace;
class TCompileCache;

// Message kinds of the compiler and the driver.
enum : uint8_t {
    MessageHint = 0,
    MessageWarning = 1,
    MessageError = 2,
    MessageFatal = 3,
    MessageLocated = 4, // a plain line with a file and line, on standard output
};

// The line of a message about a file as a whole: the console shows none, and
// the status records carry 0.
constexpr int32_t NoMessageLine = -1;

// What CreateFileData attaches to a file; handed to the compiler with it.
class TCompilerFileData {
public:
    virtual ~TCompilerFileData() = default;
};

// One source to compile.
class TCompilerFile {
public:
    TCompilerFile(const std::string& AFileName, std::unique_ptr<TCompilerFileData> AData,
                  const std::string& AObjName);

    void Finish(int32_t ALines, int64_t AElapsed);

    // As listed: absolute when the parser found it on disk.
    std::string FileName;
    std::unique_ptr<TCompilerFileData> Data;
    std::string ObjName;
    // During a compile: FCurrentLines at the last progress report; afterwards
    // the lines read for the file.
    int32_t Lines = 0;
    // Milliseconds the compile took.
    int64_t Elapsed = 0;
    // The file's own compiler arguments; empty means the session's.
    std::string Args;
    // Low 32 bits of the position of the last progress report.
    int32_t Line = 0;
};

// For each of Files (null for one the run does not compile): another of them
// writes the same object, names taken from CurrentDir. Such an object must be
// written in list order, the last one winning.
std::vector<bool> ObjectsWrittenTwice(const std::string& CurrentDir,
                                      const std::vector<const TCompilerFile*>& Files);

// Precompiled-header settings of the run.
class TPCHOptions {
public:
    // Clears every setting: no precompiled-header file for the rest of the
    // run. The header itself stays in front of the sources (DroppedHeader).
    void SwitchOff();

    // The -pch= header made absolute; not empty means a precompiled header is
    // in use.
    std::string PchHeader;
    // The precompiled-header file the compiler writes and reads.
    std::string PchFile;
    // Where the header was found.
    std::string HeaderPath;
    // -H= as written.
    std::string HOption;
    // HeaderPath + ".cpp": the generated source.
    std::string VirtualSource;
    // DOS date/time of HeaderPath, -1 when it does not exist.
    int32_t HeaderDate = -1;
    // Its full last-write time; 0 unknown.
    uint64_t HeaderWriteTime = 0;
    bool HeaderExists = false;
    // Put in front of the options of every file that uses the header.
    std::string PchPrefix;
    // HeaderPath of a header switched off during the run: the later sources
    // still include it, only without the precompiled-header file.
    std::string DroppedHeader;
    // While the generated source compiles, the file AsideFile (PchFile, kept
    // should the run switch the header off) and its object AsideObject are
    // written under their names with AsideSuffix and renamed into place when
    // both are complete, so that no other process opens half of one. Empty
    // otherwise, and for a name taken by something that could not be
    // deleted, which is then written in place and fails as it must.
    std::string AsideFile;
    std::string AsideObject;
    std::string AsideSuffix;
};

// Whether a parse lists the command line's file names as the run's files; a
// compile worker, handed its files one by one, neither searches for nor lists
// them.
enum class TFileNames { Listed, Ignored };

// What the parser learns that does not go into the session directly; lives
// during ParseCommandLine only.
class TCompilerArgs {
public:
    TFileNames Names = TFileNames::Listed;
    std::string PchHeader;
    std::string PchOutput;
    // -H=, kept only under -pchH.
    std::string HName;
    // -H= as written.
    std::string HOption;
    // -H= does not name the precompiled-header file (no -pchH given).
    bool IgnoreH = true;
    std::string FoundHeader;
    // Source and object names in command-line order.
    TStringList Files;
    // What the directory search found for each file name as written ("/" read
    // as "\"); empty when it found nothing.
    std::unordered_map<std::string, std::string> FoundNames;
    TDirectorySearch Search;
    // The -o value made absolute.
    std::string OutputName;
    // Positions of -Hu, -Hh... and -Hc in the top-level argument list; -1 none.
    int HuIndex = -1;
    int HhIndex = -1;
    int HcIndex = -1;
    bool Help = false;
    bool SeenB = false;
    bool AsmOnly = false;
};

// The compile session, one per process. Fields are public: the compiler
// callbacks reach them through CurrentCompiler.
class TCompiler {
public:
    // BindCompiler false keeps the compiler library uncalled (files then count
    // as compiled).
    explicit TCompiler(bool BindCompiler);
    virtual ~TCompiler();
    TCompiler(const TCompiler&) = delete;
    TCompiler& operator=(const TCompiler&) = delete;

    // ---- Files ---------------------------------------------------------------
    // What the compiler's file requests go through: opens for reading,
    // existence and dates, the whole-file cache.
    TFileAccess& FileAccess() const { return *FFileAccess; }
    // Index below 0 or past the end appends. Null for an empty name.
    TCompilerFile* AddFile(const std::string& FileName, const std::string& ObjName, int Index);
    int FileCount() const { return static_cast<int>(FFiles.size()); }
    TCompilerFile* GetFile(int Index) const { return FFiles.at(Index).get(); }
    bool IsFileListed(const std::string& FileName) const;
    void RemoveFile(int Index);
    // Appends to FObjectFiles unless the name (in any case) is already there.
    void AddObjectFile(const std::string& ObjName);
    void SetObjectDir(const std::string& Dir);

    // ---- Compiling ---------------------------------------------------------
    std::string FileArguments(const TCompilerFile& File) const;
    // The file's object check under -automake, then CompileSource.
    bool CompileFile(TCompilerFile& File, bool PchFirst);
    // Compiles the file, whatever its object; false when it failed.
    bool CompileSource(TCompilerFile& File, bool PchFirst);
    // The file from the compile cache when it holds a compile of its inputs,
    // else CompileSource, kept in the cache when it can be.
    bool CompileThroughCache(TCompilerFile& File, bool PchFirst);
    // The option text the library receives for the file.
    std::string CompileCommand(const TCompilerFile& File, bool PchFirst) const;
    // Counts a file whose object -automake found up to date.
    void SkipUpToDate(TCompilerFile& File);

    // ---- A compile that another process made ------------------------------
    // The file's turn begins: its records are shown as if it compiled here.
    void BeginReplay(TCompilerFile& File);
    // Takes in what the file's compile counted and showed (Outcome), as if
    // the compile had run here; the file's end follows (CountFinishedFile or
    // FailFile).
    void TakeOutcome(TCompilerFile& File, const TFileOutcome& Outcome);
    // A compile that ended without its outcome, after it showed messages of
    // these counts.
    void CountShownBefore(int Warnings, int Errors, int Fatals);
    // The file failed: -jb stops the run.
    void FailFile(TCompilerFile& File, int64_t LinesRead);
    // The last turn is over.
    void EndReplay() { FCurrent = nullptr; }
    // A stop of the run's own: the rest of it is not compiled.
    void Abort() { FAborted = true; }
    // Counts a file whose compile ended (Ok: it compiled; LinesRead: the
    // lines its compile read) and ends it on the console.
    void CountFinishedFile(TCompilerFile& File, bool Ok, int64_t LinesRead);
    // What the loop sets up before the first file: the include texts, the
    // list options, FCompiling.
    void PrepareLoop();
    // The loop over the first Count files, the generated precompiled-header
    // source first when PchFirst; false when any of them failed.
    virtual bool CompileFiles(int Count, bool PchFirst);
    // A failed file ends the loop: -jb, an abort or a fatal error.
    bool ShouldStop() const { return FAborted || FFatalCount > 0; }
    // -automake finds the file's object up to date.
    bool IsSkippedByAutomake(const TCompilerFile& File);
    void ReportProgress(const std::string& FileName, int64_t Lines, int64_t Position);
    int64_t ElapsedMs() const;

    // ---- Options -----------------------------------------------------------
    void ParseCommandLine(const std::string& CmdLine, TFileNames Names = TFileNames::Listed);
    // One pass over List, edited in place: consumed options and file names
    // go, response files are replaced by what they leave, compiler options stay.
    void ParseArguments(TStringList& List, TCompilerArgs& Args, bool Nested);

    // ---- Precompiled headers and automake ----------------------------------
    // Under the run's lock on the precompiled-header file, which other
    // processes building the same file wait for: true when the generated
    // source goes first, and then the lock stays held until
    // FinishPchRebuild.
    bool PreparePch();
    // Puts the rebuilt file and object in place when the generated source
    // Compiled, drops them otherwise, and releases the lock; false when they
    // cannot be put in place.
    bool FinishPchRebuild(bool Compiled);
    // -pchX names the file: it gets the -FI lines only, not the header.
    bool IsExcludedFromPch(const std::string& FileName) const;
    void BuildInjectedText(const std::string& FileName, const std::string& ForceIncludeText,
                           std::string& Text, const std::string& PchIncludeText) const;
    // While the loop runs: FileName is the generated precompiled-header
    // source, and Text is all it reads.
    bool GeneratedSourceText(const std::string& FileName, std::string& Text) const;
    // While the loop runs: the date of the generated source (its header's,
    // -1 when the header is missing); 0 for any other name.
    int32_t VirtualFileDate(const std::string& FileName) const;
    // FileName is the source being compiled and Text goes in front of its
    // bytes: the -FI lines, the precompiled header's include.
    bool InjectedSourceText(const std::string& FileName, std::string& Text) const;
    // Once the loop is prepared: the text that goes in front of FileName's
    // bytes when it is compiled, whichever source is compiled now.
    bool InjectedTextOf(const std::string& FileName, std::string& Text) const;
    // Builds LibFile from FObjectFiles through the library's librarian; true
    // when it succeeded. Unless KeepBackup, the librarian's .BAK file goes.
    bool BuildLibrary(const std::string& LibFile, bool KeepBackup);
    // The option text objects are judged by and their option records carry.
    std::string ExpectedOptionText() const;
    // Appends the option records and their trailer at Stream's position.
    void WriteOptionRecords(TStream& Stream);
    // Gives an existing object file the option records at its end, unless it
    // already ends with a trailer. Raises the open error when the file exists
    // but cannot be opened for writing.
    void AppendOptionRecords(const std::string& ObjName);

    // ---- What the run shows -------------------------------------------------
    // The events everything the run shows goes to: the session's console
    // events unless others are set. Events is not owned; null returns to the
    // console.
    void SetEvents(TSessionEvents* Events);
    TSessionEvents& Events() const { return *FEvents; }
    // Where the console events write: standard output and standard error
    // unless a test redirects them.
    void SetOutput(TTextSink& Out, TTextSink& Err);
    TTextSink& Out() const { return FEvents->Out(); }
    TTextSink& Err() const { return FEvents->Err(); }

    // Each raises its event; those of a compile look at the abort region
    // afterwards.
    void ClearProgress();
    void ShowFatal(const std::string& Msg);
    void ShowProgress(const std::string& FileName, int64_t Lines, int64_t Position);
    void ShowProgressStep(const std::string& FileName, int32_t A, int32_t B);
    int32_t ShowMessage(uint8_t Kind, int32_t Number, const std::string& FileName, int32_t Line,
                        int32_t Context, const std::string& Text, int32_t Extra);
    int32_t ShowContext(uint8_t Kind, int32_t Number, const std::string& FileName, int32_t Line,
                        int32_t Context, const std::string& Text);
    void BeginFile(TCompilerFile& File);
    void EndFile(TCompilerFile& File);
    void ShowHelp(const std::string& Msg);
    // The first warning about each Subject of the compile cache (its store,
    // its server) in the run; the others are dropped.
    void ShowCacheWarning(const std::string& Subject, const std::string& Text);
    // Progress that another process's compile of the current file showed:
    // its lines so far (CurrentLines) become the file's, as if compiled here.
    void ShowReplayedProgress(const std::string& FileName, int64_t Lines, int64_t Position,
                              int32_t CurrentLines);

    // The data the compiler library gets with a file: none.
    std::unique_ptr<TCompilerFileData> CreateFileData(const std::string& FileName) const;
    // The precompiled header cannot be used or created: the rest of the run
    // goes without it.
    void SwitchOffPch();

    // ---- Virtual operations ------------------------------------------------
    virtual void OptionsParsed();
    virtual void CompilerNotify();
    // Where an output the library names (the object, the assembler source)
    // is written: Name itself, unless a worker process puts the current
    // file's outputs aside until the file's turn.
    virtual std::string OutputOnDisk(const std::string& Name) const;
    virtual bool CompileAll();
    // Sets FAborted when a stop was asked for that no library event brings
    // (an IDE's abort region); called after each event and while a run waits
    // for its worker processes.
    virtual void CheckAbort() {}

    // ---- Fields ------------------------------------------------------------
    // Set from the console control handler's thread too.
    std::atomic<bool> FAborted{false};
    std::chrono::steady_clock::time_point FStartTime;
    // The processor's cycle counter at FStartTime.
    uint64_t FStartTicks = 0;
    // Milliseconds of the last compile loop.
    int64_t FElapsed = 0;
    // Object files of the run, in the order they became known.
    TStringList FObjectFiles;
    std::string FCompilerArgs;
    // The option text object files must have been built with.
    std::string FDependencyOptions;
    std::vector<std::unique_ptr<TCompilerFile>> FFiles;
    int FCompiledCount = 0;
    bool FCompiling = false;
    // Current directory at creation, without and with a trailing backslash.
    std::string FCurrentDir;
    std::string FCurrentDirSlash;
    // -n: absolute, no trailing backslash; empty = next to each source.
    std::string FObjectDir;
    std::unique_ptr<TPCHOptions> FPchOptions;
    // Line feeds the compiler read for the file being compiled, its headers
    // included.
    int32_t FCurrentLines = 0;
    int64_t FTotalLines = 0;
    bool FVerbose = false;
    // The file being compiled; null outside CompileFile.
    TCompilerFile* FCurrent = nullptr;
    // While the compile loop's library call runs, the current file's object
    // gets its option records through its own output stream at the close;
    // FOptionRecordsWritten says it did, so that it need not be reopened.
    bool FRecordsAtClose = false;
    bool FOptionRecordsWritten = false;
    bool FAutoMake = false;
    bool FUsePch = false;
    // FUsePch as the back end's hooked opens see it, published before each
    // compile.
    bool FSharedPchActive = false;
    // The precompiled-header file that the back end's hooked CreateFileA
    // keeps open for the run; 0 while none.
    HANDLE FSharedPchHandle = nullptr;
    // The hooks in the back end's import table: released, every slot
    // restored, when the session goes.
    std::unique_ptr<TJclPeMapImgHooks> FImportHooks;
    // The files the library holds open.
    TOpenFiles& OpenFiles() const { return *FOpenFiles; }
    bool FStopOnError = false;
    std::string FForceIncludeText;
    TStringList FForceIncludes;
    std::string FPchIncludeText;
    TStringList FPchIncludes;
    std::unique_ptr<TStringIntegerHash> FPchExcluded;
    TStringList FIncludePaths;
    TStringList FDefines;
    TStringList FUndefines;
    TStringList FLibraryPaths;
    // Standard output is an interactive console.
    bool FConsoleOutput = false;
    // The list options appended to every file's arguments.
    std::string FPathOptions;
    // FPathOptions plus the -FI and -pchI options; part of the object check.
    std::string FCheckOptions;
    bool FQuiet = false;
    // --version: the run shows the banner and ends.
    bool FShowVersion = false;
    // -messages=, else FERRULECC_MESSAGES: the console's form of messages
    // and context lines; the status records keep theirs.
    TMessageStyle FMessageStyle = TMessageStyle::Classic;
    bool FMessageStyleGiven = false;
    int FFatalCount = 0;
    int FErrorCount = 0;
    int FWarningCount = 0;
    const bool FBindCompiler;
    // The file being compiled is the generated precompiled-header source.
    bool FPchFirst = false;
    // Lower-cased names of all files added to FFiles.
    std::unique_ptr<TStringIntegerHash> FListedFiles;
    // -S without -B: assembler output is not assembled.
    bool FAsmOnly = false;
    // The front end's options, in the option model so that every session of
    // a run parses the command line alike; the console front end acts on
    // them. Write end of the IDE's status pipe as a number, 0 when none:
    // the front end's FERRULECC_STATUSPIPE, replaced by -statuspipe=.
    uint32_t FStatusPipe = 0;
    // Progress records name the file being read (FERRULECC_SENDHEADERFILES,
    // -sendheaderfiles).
    bool FSendHeaderFiles = false;
    // -autolib=: the library to build.
    std::string FLibFile;
    // -tlib: build the library from the listed files without compiling.
    bool FLibOnly = false;
    // -parallel=N: N worker processes; -parallel: AllProcessors; 0 when not
    // given.
    int FParallel = 0;
    static constexpr int AllProcessors = -1;

    // -report: the report on the console; -report=<file>: as JSON there.
    bool FReportConsole = false;
    std::string FReportFile;
    // What the run report reads; zeroed when the compile loop starts.
    TRunCounters FCounters;

    // The compile cache's options, and the cache the loop opens by them
    // (null without one).
    TCacheOptions FCacheOptions;
    std::unique_ptr<TCompileCache> FCache;
    TStringList FCacheWarnings;
    // The cache, once the options and their variables are settled; null
    // when the run uses none.
    TCompileCache* Cache() const;
    // Settles the options with their variables (the variables' warnings go
    // to standard error unless Quietly) and opens the cache they name.
    void OpenCache(bool Quietly);

    // -report or -report=<file> was given.
    bool ReportWanted() const { return FReportConsole || !FReportFile.empty(); }

    // -trace=<file>: the run's timeline as JSON there.
    std::string FTraceFile;
    // Where the spans of what the run does go; null without -trace=. Not
    // owned: the run's front end or a worker holds it.
    TTrace* FTrace = nullptr;

private:
    void ParseArgumentList(TStringList& List, TCompilerArgs& Args, int Depth, int Base);
    void ExpandResponseFile(TStringList& Kept, const std::string& FileName, TCompilerArgs& Args,
                            int Depth, int Base);
    void AddFoundFileName(std::string Name, TCompilerArgs& Args);
    void FinishTopLevelArguments(TCompilerArgs& Args);
    void ListFiles(const TCompilerArgs& Args);
    void DeriveDependencyOptions(const TStringList& List);
    void BuildPathOptions();

    // Precompiled-header steps of the parse.
    void ResolvePchHeader(TCompilerArgs& Args);
    void TransferPchOptions(const TCompilerArgs& Args);
    void UpdatePchImportHooks();
    // Automake's object check: true when ObjName need not be rebuilt.
    bool IsObjectUpToDate(const std::string& ObjName);
    // Waits for the lock of the precompiled-header file; false when a stop
    // ended the wait.
    bool LockPch();

    // Held from the check of the precompiled-header file to the end of its
    // rebuild.
    TNamedLock FPchLock;

    // What the file access asks the session; FFileAccess holds on to it.
    std::unique_ptr<TSourceTexts> FSourceTexts;
    std::unique_ptr<TFileAccess> FFileAccess;

    std::unique_ptr<TOpenFiles> FOpenFiles;
    std::unique_ptr<TConsoleEvents> FConsole;
    TSessionEvents* FEvents;
    // The names of FObjectFiles[0, FObjectNamesIndexed) for AddObjectFile's
    // test; entries that others appended are taken in at its next call.
    TSameTextNames FObjectNames;
    size_t FObjectNamesIndexed = 0;
};

// The one session of the process; null while none exists.
extern TCompiler* CurrentCompiler;

// The include text of a list of names: one #include line per name.
std::string BuildIncludeText(const TStringList& Names);

// Name between double quotes, as a child's command line takes a file name;
// false when the name holds a double quote or a control character, which no
// file name holds and which would end or split the quoted argument.
bool QuoteFileName(const std::string& Name, std::string& Quoted);
// The librarian command of MakeLibrary: the library, then " +" and each object
// in turn, every name in double quotes. Raises when a name cannot be quoted.
std::string LibraryCommand(const std::string& LibFile, const TStringList& ObjectFiles);

// The argument text of a response file's content: its lines joined with
// blanks, a UTF-8 byte-order mark dropped.
std::string ResponseFileText(const std::string& Content);
