/*
 * Runs the preprocessor over one source and writes the expanded tokens to the output. Run pulls
 * tokens from the expander, which pulls them back out of this class through NextSourceToken and
 * PeekSourceToken; LexSourceToken reads the file on top of FFiles and carries out directives on
 * the way, so the expander does not see them. Prepare must install the macros before the first
 * token is pulled. FStopped and FFatal are shared by all steps and end the run early.
 */
#include "Engine.h"

#include "Predefined.h"

#include <algorithm>
#include <ctime>

namespace stage::pp {

namespace {

struct DirectiveName {
    std::string_view Name;
    DirectiveKind Kind;
};

// The constructor copies these kinds into the identifier table, so recognising a directive later
// is one field access. NameOf returns the first match for a kind.
constexpr DirectiveName Directives[] = {
    {"define", DirectiveKind::Define},   {"undef", DirectiveKind::Undef},
    {"include", DirectiveKind::Include}, {"include_next", DirectiveKind::IncludeNext},
    {"if", DirectiveKind::If},           {"ifdef", DirectiveKind::Ifdef},
    {"ifndef", DirectiveKind::Ifndef},   {"elif", DirectiveKind::Elif},
    {"else", DirectiveKind::Else},       {"endif", DirectiveKind::Endif},
    {"line", DirectiveKind::Line},       {"error", DirectiveKind::Error},
    {"warning", DirectiveKind::Warning}, {"pragma", DirectiveKind::Pragma},
    {"ident", DirectiveKind::Ignored},   {"sccs", DirectiveKind::Ignored},
};

// C++ spells some operators as words; they matter in #if expressions.
constexpr struct {
    std::string_view Name;
    Tok Operator;
} AlternativeTokens[] = {
    {"and", Tok::AmpAmp}, {"or", Tok::PipePipe}, {"not", Tok::Exclaim}, {"bitand", Tok::Amp},
    {"bitor", Tok::Pipe}, {"xor", Tok::Caret},   {"compl", Tok::Tilde}, {"not_eq", Tok::ExclaimEq},
};

std::string Formatted(const char* Format, const std::tm& When) {
    char text[32] = {};
    std::strftime(text, sizeof text, Format, &When);
    return text;
}

} // namespace

std::string_view NameOf(DirectiveKind Kind) {
    for (const DirectiveName& d : Directives) {
        if (d.Kind == Kind)
            return d.Name;
    }
    return {};
}

// The lexer reads the text held by Contents, so Contents has to be declared before Lex. Presumed
// is copied from the member Name because FileName has been moved from by then.
Engine::File::File(std::string FileName, std::unique_ptr<std::string> Text, IdentifierTable& Ids,
                   TextArena& Arena, bool CPlusPlus)
    : Name(std::move(FileName)), Presumed(Name), Contents(std::move(Text)),
      Lex(*Contents, Ids, Arena, CPlusPlus) {
}

Engine::Engine(PpHost& Host, const PpOptions& Options)
    : FHost(Host), FOptions(Options), FExpander(*this, FIds, FArena, Options.CPlusPlus),
      FVaArgs(FIds.Intern("__VA_ARGS__")), FDefined(FIds.Intern("defined")) {
    for (const DirectiveName& d : Directives)
        FIds.Intern(d.Name)->Directive = d.Kind;
    if (Options.CPlusPlus) {
        for (const auto& a : AlternativeTokens)
            FIds.Intern(a.Name)->Operator = a.Operator;
    }
    const std::time_t now = std::time(nullptr);
    const std::tm local = *std::localtime(&now);
    FDate = Formatted("\"%b %d %Y\"", local);
    // Index 0 is the opening quote, 1 to 3 the month and 4 a space, so 5 is the tens digit of the
    // day.
    if (FDate[5] == '0')
        FDate[5] = ' '; // "Jan  1 2026", as C wants it
    FTime = Formatted("\"%H:%M:%S\"", local);
}

bool Engine::Run(const std::string& SourceName, std::string& Output, const ResumeState& Resume) {
    FOutput = &Output;
    Output.clear();
    auto text = std::make_unique<std::string>();
    if (!FHost.ReadFile(SourceName, *text)) {
        Report(DiagId::SourceNotFound, SourceName, 0);
        return false;
    }
    Output.reserve(text->size());
    EnterFile(SourceName, std::move(text), -1);
    const SavedState* saved = nullptr;
    if (Resume) {
        File& source = *FFiles.back();
        if (const int line = SkipToHeaderStop(source))
            saved = Resume(StopAt(source, line));
        // The search has moved the lexer forward. Without a state to resume from, the text must be
        // read from its start again.
        if (!saved)
            source.Lex.Rewind();
    }
    FUsedSavedState = saved != nullptr;
    Prepare(saved);
    for (;;) {
        const Token t = FExpander.Next();
        if (!t.Is(Tok::End)) {
            Emit(t);
            continue;
        }
        // An End token also comes out when the run is broken off, so the flags are checked before
        // it is taken for the end of a file. After an included file, reading goes on in the one
        // that included it.
        if (FStopped || FFatal)
            break;
        LeaveFile();
        if (FFiles.empty())
            break;
    }
    // Line breaks are written in front of a line, so the last line still lacks its own.
    if (!Output.empty())
        Output += '\n';
    return !FStopped && !FFatal;
}

// Built-in macros are installed in both cases because Save leaves them out. A saved state already
// holds the predefined macros and those from the options that were in force, so these are not
// applied again.
void Engine::Prepare(const SavedState* Saved) {
    for (const BuiltinMacro& b : BuiltinMacros()) {
        Macro m;
        m.Name = FIds.Intern(b.Name);
        m.Builtin = b.Kind;
        InstallMacro(std::move(m), -1);
    }
    if (Saved) {
        for (const std::string& d : Saved->Definitions)
            DefineFromText(d);
        for (const auto& [file, macro] : Saved->Guards)
            FGuards[file] = FIds.Intern(macro);
        FOnce.insert(Saved->OnceFiles.begin(), Saved->OnceFiles.end());
        for (const std::string& f : Saved->Files)
            RecordRead(f);
        FCounter = Saved->Counter;
        return;
    }
    for (std::string_view d : PredefinedMacros(FOptions.CPlusPlus))
        DefineFromText(d);
    // The order decides who wins: a define from the options replaces a predefined macro without a
    // warning, and an undefine removes either. Name "N" with value "4" is parsed as "N 4", like
    // the rest of a #define line.
    for (const PpDefine& d : FOptions.Defines)
        DefineFromText(d.Name + " " + d.Value);
    for (const std::string& u : FOptions.Undefines)
        FIds.Intern(u)->Definition = nullptr;
}

void Engine::DefineFromText(std::string_view Definition) {
    // The tokens of the macro body point into this text, so it must live in the arena and not in
    // the caller's string.
    const std::string_view text = FArena.Store(Definition);
    Lexer lexer(text, FIds, FArena, FOptions.CPlusPlus);
    std::vector<Token> tokens;
    for (Token t; lexer.LexInDirective(t), !t.Is(Tok::End);)
        tokens.push_back(t);
    Macro m;
    if (ParseDefinition(tokens.data(), tokens.data() + tokens.size(), FVaArgs, FDefined, m) ==
        DefineError::None)
        InstallMacro(std::move(m), -1);
    else
        Report(DiagId::BadMacroName, Definition, 0);
}

// Returns false when the name already has the same definition; DoDefine then need not pin its
// file.
bool Engine::InstallMacro(Macro&& M, int WarnLine) {
    Identifier* name = M.Name;
    const Macro* old = name->Definition;
    if (old && SameDefinition(*old, M))
        return false;
    if (old && WarnLine >= 0)
        Report(DiagId::MacroRedefined, name->Name, WarnLine);
    // A deque does not move its elements on push_back, so the Definition pointers stay valid.
    // Replaced macros remain in it, which also keeps the pointers saved by push_macro usable.
    FMacros.push_back(std::move(M));
    name->Definition = &FMacros.back();
    return true;
}

// Tokens of one line are separated by one space whatever the source had, so neighbours cannot run
// together into another token.
void Engine::Emit(const Token& T) {
    std::string& out = *FOutput;
    if (out.empty() || (T.Flags & StartOfLine)) {
        if (!out.empty())
            out += '\n';
        if (FOptions.LineMarkers)
            MarkLine(T);
    } else {
        out += ' ';
    }
    out += T.Text;
}

// A short gap in the same file is bridged by empty lines, anything else gets
// a marker.
void Engine::MarkLine(const Token& T) {
    constexpr int LongestGap = 8;
    const File& f = *FFiles.back();
    const int line = T.Line + f.LineDelta;
    std::string& out = *FOutput;
    if (FMarkedLine && line > FMarkedLine && line - FMarkedLine <= LongestGap &&
        f.Presumed == FMarkedFile) {
        out.append(line - FMarkedLine - 1, '\n');
    } else {
        out += "#line " + std::to_string(line) + " \"";
        for (char c : f.Presumed) {
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
        out += "\"\n";
        FMarkedFile = f.Presumed;
    }
    FMarkedLine = line;
}

Token Engine::NextSourceToken() {
    if (FHasLookahead) {
        FHasLookahead = false;
        return FLookahead;
    }
    return LexSourceToken();
}

// Peeking is not free of effects: directives in front of the next token are carried out now.
const Token& Engine::PeekSourceToken() {
    if (!FHasLookahead) {
        FLookahead = LexSourceToken();
        FHasLookahead = true;
    }
    return FLookahead;
}

Token Engine::LexSourceToken() {
    for (;;) {
        if (FStopped || FFatal)
            return Token{};
        // The file is looked up anew in each round because a directive may have changed the stack.
        File& f = *FFiles.back();
        Token t;
        f.Lex.Lex(t);
        if (t.Flags & StartOfLine) {
            if (FHost.ShouldStop()) {
                FStopped = true;
                return Token{};
            }
            if (t.Is(Tok::Hash)) {
                HandleDirective();
                continue;
            }
        }
        // End does not count as code; otherwise a file that finishes right after the #endif of its
        // guard would lose it.
        if (!t.Is(Tok::End) && f.GuardState != Guard::Inside)
            f.GuardState = Guard::None; // code outside the guard
        return t;
    }
}

Token Engine::BuiltinToken(BuiltinKind Kind, int Line) {
    Token t;
    t.Kind = Tok::Number;
    switch (Kind) {
    case BuiltinKind::File: {
        std::string quoted = "\"";
        for (char c : FFiles.back()->Presumed) {
            if (c == '\\' || c == '"')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
        t.Kind = Tok::StringLit;
        // The token holds only a view of its text, so computed spellings go to the arena. FDate
        // and FTime are members and need no copy.
        t.Text = FArena.Store(quoted);
        break;
    }
    case BuiltinKind::Line:
        t.Text = FArena.Store(std::to_string(Presumed(Line)));
        break;
    case BuiltinKind::Counter:
        t.Text = FArena.Store(std::to_string(FCounter++));
        break;
    case BuiltinKind::Date:
        t.Kind = Tok::StringLit;
        t.Text = FDate;
        break;
    default:
        t.Kind = Tok::StringLit;
        t.Text = FTime;
        break;
    }
    return t;
}

int Engine::SourceLine() {
    return FFiles.empty() ? 0 : FFiles.back()->Lex.TokenLine();
}

void Engine::Diagnose(DiagId Id, std::string_view Arg, int Line) {
    Report(Id, Arg, Line);
}

int Engine::Presumed(int PhysicalLine) const {
    return FFiles.empty() ? PhysicalLine : PhysicalLine + FFiles.back()->LineDelta;
}

void Engine::Report(DiagId Id, std::string_view Arg, int PhysicalLine) {
    ReportAt(Id, Arg, Presumed(PhysicalLine));
}

void Engine::ReportAt(DiagId Id, std::string_view Arg, int Line) {
    // A host that asked to stop gets no further messages.
    if (FStopped)
        return;
    const DiagInfo& info = Describe(Id);
    PpDiagnostic d;
    d.Kind = info.Kind;
    d.Id = info.Code;
    d.Text = FormatDiag(Id, Arg);
    d.Line = Line;
    if (!FFiles.empty()) {
        d.File = FFiles.back()->Presumed;
        // Lists the including files from the innermost outwards: with a, b and c open, c is the
        // place of the message and the chain is b, a. A lone source gives an empty chain.
        for (size_t i = FFiles.size() - 1; i-- > 0;)
            d.Chain.push_back(PpIncludeFrame{FFiles[i]->Presumed, FFiles[i]->IncludeLine});
    }
    if (info.Kind == PpKind::Error || info.Kind == PpKind::Fatal)
        ++FErrorCount;
    if (info.Kind == PpKind::Fatal)
        FFatal = true;
    FHost.Report(d);
}

std::string Engine::Spell(const std::vector<Token>& Line, size_t From) const {
    std::string text;
    for (size_t i = From; i < Line.size(); ++i) {
        if (i > From && (Line[i].Flags & LeadingSpace))
            text += ' ';
        text += Line[i].Text;
    }
    return text;
}

SavedState Engine::Save() const {
    SavedState state;
    for (const Macro& m : FMacros) {
        // Skips macros that were undefined or replaced: they are still in FMacros, but their name
        // no longer points to them.
        if (m.Builtin == BuiltinKind::None && m.Name->Definition == &m)
            state.Definitions.push_back(SpellDefinition(m, FVaArgs));
    }
    for (const auto& [file, macro] : FGuards)
        state.Guards.emplace_back(file, std::string(macro->Name));
    // The hash containers have no fixed order; sorting gives equal states equal lists.
    std::sort(state.Guards.begin(), state.Guards.end());
    state.OnceFiles.assign(FOnce.begin(), FOnce.end());
    std::sort(state.OnceFiles.begin(), state.OnceFiles.end());
    // The first file read is left out, and the check keeps begin() + 1 within the vector.
    if (!FFilesRead.empty())
        state.Files.assign(FFilesRead.begin() + 1, FFilesRead.end());
    state.Counter = FCounter;
    return state;
}

} // namespace stage::pp
