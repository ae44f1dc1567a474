// One preprocessing run: the stack of open files, conditionals, directives,
// includes and the output. Macro expansion is the MacroExpander's.
#pragma once

#include "Diagnostics.h"
#include "Identifiers.h"
#include "Lexer.h"
#include "Macro.h"
#include "MacroExpander.h"
#include "Preprocessor.h"
#include "SavedState.h"
#include "TextArena.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace stage::pp {

// The name of a directive without its '#'.
std::string_view NameOf(DirectiveKind Kind);

class Engine final : private ExpanderClient {
public:
    Engine(PpHost& Host, const PpOptions& Options);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The state to resume from at the source's "#pragma hdrstop" line, or null
    // to read the source whole.
    using ResumeState = std::function<const SavedState*(const PpHeaderStop& Stop)>;

    // With Resume, the source is first searched for its "#pragma hdrstop"
    // line; when it has one and Resume gives a state, the source is read from
    // the line after with that state.
    bool Run(const std::string& SourceName, std::string& Output, const ResumeState& Resume);

    int ErrorCount() const { return FErrorCount; }
    const std::vector<std::string>& FilesRead() const { return FFilesRead; }
    bool UsedSavedState() const { return FUsedSavedState; }
    SavedState Save() const;

private:
    // The include guard of a file, as far as its text shows it so far.
    enum class Guard { Start, Inside, After, None };

    struct File {
        File(std::string FileName, std::unique_ptr<std::string> Text, IdentifierTable& Ids,
             TextArena& Arena, bool CPlusPlus);
        std::string Name; // as given to ReadFile
        std::string Presumed;
        std::unique_ptr<std::string> Contents;
        Lexer Lex;
        int LineDelta = 0;    // presumed line minus physical line, set by #line
        size_t CondBase = 0;  // first of this file's entries in FConds
        int IncludeLine = 0;  // presumed line of the #include being read from here
        int SearchIndex = -1; // include folder it was found in, for #include_next
        Guard GuardState = Guard::Start;
        Identifier* GuardMacro = nullptr;
        size_t GuardCond = 0;
        bool Pinned = false; // macro bodies point into Contents
    };

    struct Conditional {
        int Line; // presumed
        DirectiveKind Kind;
        bool Taken; // a group of it was (or is) being read
        bool SeenElse;
    };

    // ExpanderClient
    Token NextSourceToken() override;
    const Token& PeekSourceToken() override;
    Token BuiltinToken(BuiltinKind Kind, int Line) override;
    bool HasInclude(std::string_view Name, bool Angled, bool Next) override;
    void PragmaOperator(std::string_view Text) override;
    int SourceLine() override;
    void Diagnose(DiagId Id, std::string_view Arg, int Line) override;

    void Prepare(const SavedState* Saved);
    void DefineFromText(std::string_view Definition);
    // Makes M the definition of its name unless it has that one already;
    // a different one is reported at WarnLine unless that is negative.
    bool InstallMacro(Macro&& M, int WarnLine);
    void Emit(const Token& T);
    void MarkLine(const Token& T);

    Token LexSourceToken();
    void HandleDirective();
    void ReadLine();
    void DoDefine(int Line);
    void DoUndef(int Line);
    void DoInclude(DirectiveKind Kind, int Line);
    void DoIf(DirectiveKind Kind, int Line);
    void DoElse(DirectiveKind Kind, int Line);
    void DoEndif(int Line);
    void DoLine(const std::vector<Token>& Line, int PhysicalLine);
    void DoPragma(const std::vector<Token>& Line, int PhysicalLine);
    void DoPragmaMessage(const std::vector<Token>& Line, size_t From, int PhysicalLine);
    void DoPushPopMacro(const std::vector<Token>& Line, bool Push);
    bool EvaluateCondition(DirectiveKind Kind, int Line);
    void SkipGroup();
    void NoteGroupChange(bool Ends);
    // The physical line of the file's first "#pragma hdrstop", positioned
    // behind it; 0 at the end of the file without one.
    int SkipToHeaderStop(File& F);
    PpHeaderStop StopAt(const File& F, int PhysicalLine) const;

    // Includes
    struct Candidate {
        std::string Name;
        int SearchIndex;
    };
    void Candidates(std::string_view Name, bool Angled, bool Next, std::vector<Candidate>& Out);
    void Include(std::string_view Name, bool Angled, bool Next, int Line);
    bool IsSkippable(const std::string& Name) const;
    void EnterFile(const std::string& Name, std::unique_ptr<std::string> Contents, int SearchIndex);
    void LeaveFile();
    void RecordRead(const std::string& Name);

    void Report(DiagId Id, std::string_view Arg, int PhysicalLine);
    void ReportAt(DiagId Id, std::string_view Arg, int PresumedLine);
    int Presumed(int PhysicalLine) const;
    std::string Spell(const std::vector<Token>& Line, size_t From = 0) const;
    bool IsDirectiveWord(const Token& T, std::string_view Word) const;

    PpHost& FHost;
    const PpOptions& FOptions;
    IdentifierTable FIds;
    TextArena FArena;
    MacroExpander FExpander;
    Identifier* FVaArgs;
    Identifier* FDefined;
    std::deque<Macro> FMacros;
    std::vector<std::unique_ptr<File>> FFiles;
    std::vector<std::unique_ptr<std::string>> FKeptTexts; // of files left, still pinned
    std::vector<Conditional> FConds;
    Token FLookahead;
    bool FHasLookahead = false;
    std::vector<Token> FLine;     // the tokens of the directive being read
    std::vector<Token> FExpanded; // and their expansion
    std::vector<std::string> FFilesRead;
    std::unordered_set<std::string> FReadSet;
    std::unordered_set<std::string> FOnce;
    std::unordered_map<std::string, Identifier*> FGuards;
    std::unordered_map<Identifier*, std::vector<Macro*>> FPushedMacros;
    std::string* FOutput = nullptr;
    std::string FMarkedFile; // of the output line, with LineMarkers
    int FMarkedLine = 0;
    std::string FDate;
    std::string FTime;
    long FCounter = 0;
    int FErrorCount = 0;
    bool FStopped = false;
    bool FFatal = false;
    bool FUsedSavedState = false;
};

} // namespace stage::pp
