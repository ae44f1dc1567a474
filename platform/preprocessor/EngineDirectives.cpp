// Directives: definitions, conditionals, #line, diagnostics and pragmas.
#include "Engine.h"

#include "Expression.h"

namespace stage::pp {

namespace {

// "! defined X" or "! defined ( X )": the other spelling of an include guard.
Identifier* NotDefinedGuard(const std::vector<Token>& Line, const Identifier* Defined) {
    // The guard form has to fill the whole line. With anything more, as in "! defined X && Y", the
    // condition would not depend on X alone, so null is returned.
    const size_t n = Line.size();
    if (n < 3 || !Line[0].Is(Tok::Exclaim) || Line[1].Ident != Defined)
        return nullptr;
    if (n == 3 && Line[2].Is(Tok::Identifier))
        return Line[2].Ident;
    if (n == 5 && Line[2].Is(Tok::LParen) && Line[3].Is(Tok::Identifier) && Line[4].Is(Tok::RParen))
        return Line[3].Ident;
    return nullptr;
}

// The characters of the string literals, without prefixes and quotes, with
// escaped quotes and backslashes undone.
std::string StringContents(const std::vector<Token>& Tokens) {
    std::string text;
    for (const Token& t : Tokens) {
        if (!t.Is(Tok::StringLit))
            continue;
        const size_t open = t.Text.find('"');
        // The bound i + 1 leaves out the closing quote, and i + 2 keeps an escape from swallowing
        // it. Other escapes stay as written: \n yields a backslash and an n. Several literals are
        // joined without a separator.
        for (size_t i = open + 1; i + 1 < t.Text.size(); ++i) {
            if (t.Text[i] == '\\' && i + 2 < t.Text.size() &&
                (t.Text[i + 1] == '"' || t.Text[i + 1] == '\\'))
                ++i;
            text += t.Text[i];
        }
    }
    return text;
}

} // namespace

bool Engine::IsDirectiveWord(const Token& T, std::string_view Word) const {
    return T.Is(Tok::Identifier) && T.Text == Word;
}

// Fills FLine with the rest of the directive's line and leaves the lexer behind that line. FLine
// is shared, so the next call overwrites it.
void Engine::ReadLine() {
    File& f = *FFiles.back();
    FLine.clear();
    for (Token t; f.Lex.LexInDirective(t), !t.Is(Tok::End);)
        FLine.push_back(t);
    f.Lex.SkipLine();
}

void Engine::HandleDirective() {
    File& f = *FFiles.back();
    const int line = f.Lex.TokenLine();
    Token name;
    f.Lex.LexInDirective(name);
    // The kind was stored with the identifier by the constructor. The name is taken unexpanded, so
    // a macro called "define" does not disturb the directive.
    const DirectiveKind kind =
        name.Is(Tok::Identifier) ? name.Ident->Directive : DirectiveKind::None;
    if (f.GuardState == Guard::After ||
        (f.GuardState == Guard::Start && kind != DirectiveKind::If &&
         kind != DirectiveKind::Ifndef))
        f.GuardState = Guard::None;
    switch (kind) {
    case DirectiveKind::Define:
        ReadLine();
        DoDefine(line);
        break;
    case DirectiveKind::Undef:
        ReadLine();
        DoUndef(line);
        break;
    case DirectiveKind::Include:
    case DirectiveKind::IncludeNext:
        // The rest of the line is still unread here; DoInclude has to take it from the lexer
        // itself.
        DoInclude(kind, line);
        break;
    case DirectiveKind::If:
    case DirectiveKind::Ifdef:
    case DirectiveKind::Ifndef:
        ReadLine();
        DoIf(kind, line);
        break;
    case DirectiveKind::Elif:
    case DirectiveKind::Else:
        // Reaching one of these here means the group before it was read, so an #elif condition no
        // longer matters and is dropped without being evaluated.
        f.Lex.SkipLine();
        DoElse(kind, line);
        break;
    case DirectiveKind::Endif:
        f.Lex.SkipLine();
        DoEndif(line);
        break;
    case DirectiveKind::Line:
        ReadLine();
        DoLine(FLine, line);
        break;
    case DirectiveKind::Error:
    case DirectiveKind::Warning:
        ReadLine();
        Report(kind == DirectiveKind::Error ? DiagId::ErrorDirective : DiagId::WarningDirective,
               Spell(FLine), line);
        break;
    case DirectiveKind::Pragma:
        ReadLine();
        DoPragma(FLine, line);
        break;
    case DirectiveKind::Ignored:
        f.Lex.SkipLine();
        break;
    case DirectiveKind::None:
        if (name.Is(Tok::Number)) { // "# 12 "name"", as preprocessors write line markers
            ReadLine();
            // The number was consumed as the directive name; DoLine expects it as the first token.
            FLine.insert(FLine.begin(), name);
            DoLine(FLine, line);
            break;
        }
        // A '#' alone on its line is valid and does nothing.
        if (!name.Is(Tok::End))
            Report(DiagId::UnknownDirective, name.Text, line);
        f.Lex.SkipLine();
        break;
    }
}

void Engine::DoDefine(int Line) {
    Macro m;
    const DefineError error =
        ParseDefinition(FLine.data(), FLine.data() + FLine.size(), FVaArgs, FDefined, m);
    const std::string_view name = FLine.empty() ? std::string_view() : FLine[0].Text;
    switch (error) {
    case DefineError::None: {
        // Must be asked before the macro is moved from.
        const bool hasBody = !m.Body.empty();
        // The body's tokens point into the file's text, so that text has to outlive the file. An
        // empty body or an unchanged definition adds no such pointers.
        if (InstallMacro(std::move(m), Line) && hasBody)
            FFiles.back()->Pinned = true;
        return;
    }
    case DefineError::MissingName:
        Report(DiagId::MissingMacroName, "define", Line);
        return;
    case DefineError::BadName:
        Report(DiagId::BadMacroName, name, Line);
        return;
    case DefineError::BadParameters:
        Report(DiagId::BadMacroParameters, name, Line);
        return;
    case DefineError::HashWithoutParameter:
        Report(DiagId::HashWithoutParameter, name, Line);
        return;
    case DefineError::PasteAtEdge:
        Report(DiagId::PasteAtEdge, name, Line);
        return;
    }
}

void Engine::DoUndef(int Line) {
    if (FLine.empty()) {
        Report(DiagId::MissingMacroName, "undef", Line);
        return;
    }
    if (!FLine[0].Is(Tok::Identifier) || FLine[0].Ident == FDefined) {
        Report(DiagId::BadMacroName, FLine[0].Text, Line);
        return;
    }
    // Undefining a name that has no definition is silently accepted. The Macro itself stays in
    // FMacros, where push_macro may still refer to it.
    FLine[0].Ident->Definition = nullptr;
}

void Engine::DoIf(DirectiveKind Kind, int Line) {
    File& f = *FFiles.back();
    bool value = false;
    Identifier* guard = nullptr;
    if (Kind == DirectiveKind::If) {
        guard = NotDefinedGuard(FLine, FDefined);
        value = EvaluateCondition(Kind, Line);
    } else if (FLine.empty() || !FLine[0].Is(Tok::Identifier)) {
        Report(DiagId::MissingMacroName, NameOf(Kind), Line);
    } else {
        // Both sides are truth values: for #ifndef with an undefined name, false == false selects
        // the group.
        value = (FLine[0].Ident->Definition != nullptr) == (Kind == DirectiveKind::Ifdef);
        if (Kind == DirectiveKind::Ifndef)
            guard = FLine[0].Ident;
    }
    if (f.GuardState == Guard::Start) {
        f.GuardState = guard ? Guard::Inside : Guard::None;
        f.GuardMacro = guard;
        // Taken before the push below, this is the index the new conditional will have.
        f.GuardCond = FConds.size();
    }
    // Pushed even after a faulty condition, so that the matching #endif finds its partner, and
    // before SkipGroup, which works on the innermost entry.
    FConds.push_back(Conditional{Presumed(Line), Kind, value, false});
    if (!value)
        SkipGroup();
}

// #else or #elif after a group that was read: the rest is skipped.
void Engine::DoElse(DirectiveKind Kind, int Line) {
    const bool isElse = Kind == DirectiveKind::Else;
    // Entries below CondBase belong to the including files; an included file cannot continue or
    // close them.
    if (FConds.size() == FFiles.back()->CondBase) {
        Report(isElse ? DiagId::ElseWithoutIf : DiagId::ElifWithoutIf, {}, Line);
        return;
    }
    Conditional& c = FConds.back();
    if (c.SeenElse)
        Report(isElse ? DiagId::ElseAfterElse : DiagId::ElifAfterElse, {}, Line);
    if (isElse)
        c.SeenElse = true;
    NoteGroupChange(false);
    // The group just left was read, so Taken is set and SkipGroup opens no other group: it runs on
    // to the #endif.
    SkipGroup();
}

void Engine::DoEndif(int Line) {
    if (FConds.size() == FFiles.back()->CondBase) {
        Report(DiagId::EndifWithoutIf, {}, Line);
        return;
    }
    // Has to come before the pop, since it compares the guard's index with the current depth.
    NoteGroupChange(true);
    FConds.pop_back();
}

// The innermost conditional gets another group (Ends false) or ends: for the
// conditional of an include guard that settles whether the guard holds.
void Engine::NoteGroupChange(bool Ends) {
    File& f = *FFiles.back();
    // With GuardCond 2 this holds only while three conditionals are open; a change in a nested one
    // leaves the guard alone. An #else gives the file content outside the guarded group, so the
    // guard is dropped.
    if (f.GuardState == Guard::Inside && f.GuardCond + 1 == FConds.size())
        f.GuardState = Ends ? Guard::After : Guard::None;
}

// Works on FLine, which the caller must have filled. A condition that cannot be evaluated is
// reported and counts as false, so its group is skipped.
bool Engine::EvaluateCondition(DirectiveKind Kind, int Line) {
    FExpanded.clear();
    bool malformed = FLine.empty();
    FExpander.ExpandLine(FLine, true, FExpanded, &malformed);
    const ExprResult result = EvaluateExpression(
        FExpanded.data(), FExpanded.data() + FExpanded.size(), FOptions.CPlusPlus);
    if (malformed || result.Error == ExprError::Invalid) {
        Report(DiagId::InvalidExpression, NameOf(Kind), Line);
        return false;
    }
    if (result.Error == ExprError::DivisionByZero) {
        Report(DiagId::DivisionByZero, NameOf(Kind), Line);
        return false;
    }
    return result.Value != 0;
}

// Skips the group of the innermost conditional up to the directive that ends
// it or opens a group to read.
void Engine::SkipGroup() {
    File& f = *FFiles.back();
    int depth = 0;
    // If the file ends first, the loop stops and the conditional stays in FConds.
    while (f.Lex.SkipToDirective()) {
        if (FHost.ShouldStop()) {
            FStopped = true;
            return;
        }
        const int line = f.Lex.TokenLine();
        Token name;
        f.Lex.LexInDirective(name);
        const DirectiveKind kind =
            name.Is(Tok::Identifier) ? name.Ident->Directive : DirectiveKind::None;
        if (kind == DirectiveKind::If || kind == DirectiveKind::Ifdef ||
            kind == DirectiveKind::Ifndef) {
            // Nested conditionals are only counted. Their conditions are not evaluated, and other
            // directives in skipped text are passed over without messages.
            ++depth;
        } else if (kind == DirectiveKind::Endif) {
            // An #endif met at depth 0 closes the conditional being skipped; at depth 1 it closes
            // a nested one and brings the depth back to 0.
            if (depth-- == 0) {
                f.Lex.SkipLine();
                NoteGroupChange(true);
                FConds.pop_back();
                return;
            }
        } else if ((kind == DirectiveKind::Else || kind == DirectiveKind::Elif) && depth == 0) {
            const bool isElse = kind == DirectiveKind::Else;
            Conditional& c = FConds.back();
            if (c.SeenElse)
                Report(isElse ? DiagId::ElseAfterElse : DiagId::ElifAfterElse, {}, line);
            NoteGroupChange(false);
            if (isElse) {
                c.SeenElse = true;
                if (!c.Taken) {
                    c.Taken = true;
                    f.Lex.SkipLine();
                    return;
                }
            } else if (!c.Taken && !c.SeenElse) {
                // Conditions are evaluated only until a group has been taken. In "#if 0, #elif 1,
                // #elif 1/0" the last one is never computed and reports nothing.
                ReadLine();
                if (EvaluateCondition(kind, line)) {
                    c.Taken = true;
                    return;
                }
                // ReadLine has already consumed the line; falling through to SkipLine would lose
                // the one after it.
                continue;
            }
        }
        f.Lex.SkipLine();
    }
}

void Engine::DoLine(const std::vector<Token>& Line, int PhysicalLine) {
    FExpanded.clear();
    // Macros are expanded first, so they may supply the number and the name.
    FExpander.ExpandLine(Line, false, FExpanded);
    const bool digits = !FExpanded.empty() && FExpanded[0].Is(Tok::Number) &&
                        FExpanded[0].Text.find_first_not_of("0123456789") == std::string_view::npos;
    // The test of the first character refuses prefixed literals such as L"x".
    const bool named =
        FExpanded.size() > 1 && FExpanded[1].Is(Tok::StringLit) && FExpanded[1].Text.front() == '"';
    // Nine digits at most keep the value within int, so std::stoi cannot throw.
    if (!digits || FExpanded[0].Text.size() > 9 || (FExpanded.size() > 1 && !named)) {
        Report(DiagId::BadLineDirective, {}, PhysicalLine);
        return;
    }
    File& f = *FFiles.back();
    // The line after the directive gets the number. A name is taken as
    // written: Windows paths carry backslashes that are no escapes.
    f.LineDelta = std::stoi(std::string(FExpanded[0].Text)) - f.Lex.Line();
    if (named)
        f.Presumed = FExpanded[1].Text.substr(1, FExpanded[1].Text.size() - 2);
}

void Engine::DoPragma(const std::vector<Token>& Line, int PhysicalLine) {
    if (Line.empty())
        return;
    File& f = *FFiles.back();
    if (IsDirectiveWord(Line[0], "once"))
        FOnce.insert(f.Name);
    else if (IsDirectiveWord(Line[0], "hdrstop"))
        FHost.HeaderStop(StopAt(f, PhysicalLine));
    else if (IsDirectiveWord(Line[0], "message"))
        DoPragmaMessage(Line, 1, PhysicalLine);
    else if (IsDirectiveWord(Line[0], "push_macro"))
        DoPushPopMacro(Line, true);
    else if (IsDirectiveWord(Line[0], "pop_macro"))
        DoPushPopMacro(Line, false);
}

void Engine::DoPragmaMessage(const std::vector<Token>& Line, size_t From, int PhysicalLine) {
    const std::vector<Token> operand(Line.begin() + From, Line.end());
    std::vector<Token> expanded;
    FExpander.ExpandLine(operand, false, expanded);
    Report(DiagId::PragmaMessage, StringContents(expanded), PhysicalLine);
}

void Engine::DoPushPopMacro(const std::vector<Token>& Line, bool Push) {
    const std::string name = StringContents(Line);
    if (name.empty())
        return;
    Identifier* id = FIds.Intern(name);
    std::vector<Macro*>& saved = FPushedMacros[id];
    if (Push) {
        // An undefined name pushes null, and the matching pop then undefines it again. A pop
        // without a push does nothing.
        saved.push_back(id->Definition);
    } else if (!saved.empty()) {
        id->Definition = saved.back();
        saved.pop_back();
    }
}

void Engine::PragmaOperator(std::string_view Text) {
    // The text is copied to the arena because the tokens point into it. They are collected in a
    // local vector, so FLine is not overwritten.
    Lexer lexer(FArena.Store(Text), FIds, FArena, FOptions.CPlusPlus);
    std::vector<Token> line;
    for (Token t; lexer.LexInDirective(t), !t.Is(Tok::End);)
        line.push_back(t);
    DoPragma(line, SourceLine());
}

// The source of a run that resumes a saved state starts after this line.
int Engine::SkipToHeaderStop(File& F) {
    // Conditionals are not evaluated, so an hdrstop inside a group counts whatever its condition
    // says. Lines count from 1, which leaves 0 free for "not found".
    while (F.Lex.SkipToDirective()) {
        const int line = F.Lex.TokenLine();
        Token t;
        F.Lex.LexInDirective(t);
        if (IsDirectiveWord(t, "pragma")) {
            F.Lex.LexInDirective(t);
            if (IsDirectiveWord(t, "hdrstop")) {
                F.Lex.SkipLine();
                return line;
            }
        }
        F.Lex.SkipLine();
    }
    return 0;
}

PpHeaderStop Engine::StopAt(const File& F, int PhysicalLine) const {
    PpHeaderStop stop;
    stop.File = F.Presumed;
    stop.Line = PhysicalLine + F.LineDelta;
    // The source is the bottom entry of the stack. Only for it is Head filled.
    stop.InSource = !FFiles.empty() && FFiles.front().get() == &F;
    if (stop.InSource) {
        // The text of the physical lines in front of the directive's.
        const std::string& text = *F.Contents;
        size_t end = 0;
        for (int line = 1; line < PhysicalLine && end < text.size(); ++line) {
            const size_t lineEnd = text.find('\n', end);
            end = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        }
        stop.Head = text.substr(0, end);
    }
    return stop;
}

} // namespace stage::pp
