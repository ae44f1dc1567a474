// The stand-in back end's C/C++ preprocessor. It reads every file through a
// host (the back end serves it from the compiler library's callbacks) and
// produces the preprocessed text that the back end scans for definitions.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace stage {

enum class PpKind { Hint = 0, Warning = 1, Error = 2, Fatal = 3, Located = 4 };

// One step of the include chain: the file and the line of its #include.
struct PpIncludeFrame {
    std::string File;
    int Line = 0;
};

struct PpDiagnostic {
    PpKind Kind = PpKind::Error;
    // Message identifier and text, for example "E2209" and "Unable to open
    // include file 'x.h'"; the back end joins them as "E2209 Unable ...".
    // Located lines (#pragma message) have no identifier.
    std::string Id;
    std::string Text;
    // File and line as #line numbers them.
    std::string File;
    int Line = 0;
    // Includers of File, innermost first; empty for the source itself.
    std::vector<PpIncludeFrame> Chain;
};

// A "#pragma hdrstop" line.
struct PpHeaderStop {
    std::string File; // as #line names it
    int Line = 0;     // as #line numbers it
    // In the source itself rather than in a header; then Head holds the
    // source's text in front of the line.
    bool InSource = false;
    std::string Head;
};

class PpHost {
public:
    virtual ~PpHost() = default;
    // The whole contents of a file, or false when it cannot be opened. Name is
    // the candidate path as the search builds it ("dir\name").
    virtual bool ReadFile(const std::string& Name, std::string& Contents) = 0;
    virtual void Report(const PpDiagnostic& Diagnostic) = 0;
    // Called once per line of input consumed, cheaply; true asks to stop.
    virtual bool ShouldStop() { return false; }
    // #pragma hdrstop reached. Preprocessor::SaveMacros may be called from
    // here.
    virtual void HeaderStop(const PpHeaderStop& /*Stop*/) {}
    // With PpOptions::ResumeAtHeaderStop, for a source that has a "#pragma
    // hdrstop" line (Stop), before anything of it is read: the host may call
    // Preprocessor::RestoreMacros now, and the source is then read from the
    // line after with that state.
    virtual void ResumeAtHeaderStop(const PpHeaderStop& /*Stop*/) {}
};

struct PpDefine {
    std::string Name;  // "NAME" or "NAME(a,b)"
    std::string Value; // "1" when given without "="
};

struct PpOptions {
    std::vector<std::string> IncludeDirs; // -I, in order
    std::vector<PpDefine> Defines;        // -D, in order
    std::vector<std::string> Undefines;   // -U, applied after the defines
    bool CPlusPlus = false;
    // Put "#line N "file"" lines in the output where its lines stop following
    // those of the source (the name's backslashes and quotes escaped).
    bool LineMarkers = false;
    // Look for the source's "#pragma hdrstop" line first and ask the host
    // whether to resume there (PpHost::ResumeAtHeaderStop).
    bool ResumeAtHeaderStop = false;
};

class Preprocessor {
public:
    Preprocessor(PpHost& Host, const PpOptions& Options);
    ~Preprocessor();
    Preprocessor(const Preprocessor&) = delete;
    Preprocessor& operator=(const Preprocessor&) = delete;

    // Preprocesses the source into Output: tokens separated by single blanks,
    // one line per source line that gives tokens (and line markers when the
    // options ask for them). False after a fatal error or
    // when the host asked to stop; errors that are not fatal still give true
    // and are counted in ErrorCount. Each run starts afresh.
    bool Run(const std::string& SourceName, std::string& Output);

    // Of the last run.
    int ErrorCount() const;
    // The source first, then every other file read, once each, in the order
    // of their first reading.
    const std::vector<std::string>& FilesRead() const;

    // For precompiled headers. SaveMacros gives the macro table, the include
    // guards and #pragma once files known and the files read so far (the
    // source left out) as text; called from PpHost::HeaderStop it gives the
    // state at the stop.
    std::string SaveMacros() const;
    // Keeps a text of SaveMacros for the runs that follow: when a source has
    // a "#pragma hdrstop" line, Run reads it from the line after, with that
    // state instead of the predefined and -D macros, lists the saved files as
    // read (after the source) without reading them, and does not report that
    // stop. A source without the line is read whole as without the state.
    // False, keeping nothing, when Saved is not such a text. May be called
    // before a run or from PpHost::ResumeAtHeaderStop.
    bool RestoreMacros(const std::string& Saved);
    // Whether the last run started from the restored state.
    bool UsedSavedState() const;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace stage
