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

class PpHost {
public:
    virtual ~PpHost() = default;
    // The whole contents of a file, or false when it cannot be opened. Name is
    // the candidate path as the search builds it ("dir\name").
    virtual bool ReadFile(const std::string& Name, std::string& Contents) = 0;
    virtual void Report(const PpDiagnostic& Diagnostic) = 0;
    // Called once per line of input consumed, cheaply; true asks to stop.
    virtual bool ShouldStop() { return false; }
    // #pragma hdrstop reached in File (named and numbered as #line says).
    // Preprocessor::SaveMacros may be called from here.
    virtual void HeaderStop(const std::string& /*File*/, int /*Line*/) {}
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
    // False, keeping nothing, when Saved is not such a text.
    bool RestoreMacros(const std::string& Saved);
    // Whether the last run started from the restored state.
    bool UsedSavedState() const;

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};

} // namespace stage
