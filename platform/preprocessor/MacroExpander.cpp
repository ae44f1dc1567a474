/*
 * Delivers macro-expanded tokens, pulled one at a time through Next. Tokens come from the top of a
 * stack of contexts, or from the client when the stack is empty; a macro call pushes its
 * replacement as a new context and the loop reads on, which is how the replacement gets rescanned.
 * A macro is disabled from the Push of its context until the Pop. Arguments are collected,
 * expanded by calling Next again on a context that stops at its end, and merged into the body by
 * Substitute. FCarry, the flags owed to the next token, is shared by these nested calls and
 * therefore saved around them.
 */
#include "MacroExpander.h"

#include "Lexer.h"

#include <algorithm>

namespace stage::pp {

namespace {

Token EndToken() {
    return Token{};
}

Token NumberToken(bool Value) {
    Token t;
    t.Kind = Tok::Number;
    t.Text = Value ? "1" : "0";
    return t;
}

// An unclosed literal arrives from the lexer as Tok::Other, so it is known by its quote.
bool NeedsEscapes(const Token& T) {
    return T.Is(Tok::StringLit) || T.Is(Tok::CharLit) ||
           (T.Is(Tok::Other) && T.Text.find_first_of("\"'") != std::string_view::npos);
}

} // namespace

MacroExpander::MacroExpander(ExpanderClient& Client, IdentifierTable& Ids, TextArena& Arena,
                             bool CPlusPlus)
    : FClient(Client), FIds(Ids), FArena(Arena), FCPlusPlus(CPlusPlus),
      FDefined(Ids.Intern("defined")) {
}

Token MacroExpander::Next() {
    for (;;) {
        Token t = NextUnexpanded();
        // Tested after the read, because reading pops finished contexts.
        const bool topLevel = FContexts.empty(); // t came from the source
        if (!t.Is(Tok::Identifier) || (t.Flags & NoExpand))
            return Deliver(t);
        // Comes before the macro lookup, since the operand of defined must not be expanded.
        if (FExpression && t.Ident == FDefined)
            return Deliver(EvaluateDefined());
        Macro* m = t.Ident->Definition;
        if (!m)
            return Deliver(t);
        if (m->Disabled) {
            // The flag stays on the token, so the name is left alone even when it is rescanned
            // after the macro is enabled again. With f defined as f+1, f becomes f+1 and the inner
            // f is marked.
            t.Flags |= NoExpand;
            return Deliver(t);
        }
        if (m->Builtin != BuiltinKind::None) {
            Token out;
            if (ExpandBuiltin(t, *m, topLevel, out))
                return Deliver(out);
            continue;
        }
        // Names found inside an expansion keep the line of the outermost call, which ExpandBuiltin
        // hands to the client for nested builtins.
        if (topLevel)
            FInvocationLine = FClient.SourceLine();
        if (m->FunctionLike) {
            if (!PeekIsLParen())
                return Deliver(t);
            // When the call is bad nothing is pushed: the tokens read for it are gone and reading
            // goes on behind them.
            EnterFunctionLike(t, *m);
        } else {
            EnterObjectLike(*m);
        }
        // After the arguments were expanded: the first token of the expansion
        // takes the name's place.
        if (t.Flags & StartOfLine)
            FCarryLine = t.Line;
        // Flags add up until a token is delivered, so an empty expansion passes its spacing on to
        // whatever follows.
        FCarry |= t.Flags & (StartOfLine | LeadingSpace);
    }
}

// Runs the ordinary Next loop over Line alone. State is saved and restored so that an expansion in
// progress is not disturbed. Out is appended to, and Line must not change meanwhile, since the
// context points into it.
void MacroExpander::ExpandLine(const std::vector<Token>& Line, bool Expression,
                               std::vector<Token>& Out, bool* Malformed) {
    const bool savedExpression = FExpression;
    bool* savedMalformed = FMalformed;
    FExpression = Expression;
    FMalformed = Malformed;
    const uint8_t savedCarry = FCarry;
    const int savedLine = FInvocationLine;
    FCarry = 0;
    FInvocationLine = FClient.SourceLine();
    Push(Line.data(), Line.data() + Line.size(), nullptr, nullptr, true);
    for (Token t = Next(); !t.Is(Tok::End); t = Next())
        Out.push_back(t);
    Pop();
    FCarry = savedCarry;
    FInvocationLine = savedLine;
    FExpression = savedExpression;
    FMalformed = savedMalformed;
}

Token MacroExpander::NextUnexpanded() {
    while (!FContexts.empty()) {
        Context& c = FContexts.back();
        if (c.Pos != c.End)
            return *c.Pos++;
        // Such a context is popped by whoever pushed it; until then further reads keep giving
        // Tok::End.
        if (c.StopAtEnd)
            return EndToken();
        Pop();
    }
    return FClient.NextSourceToken();
}

// Finished contexts go first, as when reading on: a macro whose expansion
// ends before the '(' is enabled again for the call.
bool MacroExpander::PeekIsLParen() {
    // A parenthesis that is found is also consumed, so after true the callers go on with the token
    // behind it.
    for (;;) {
        if (FContexts.empty()) {
            if (!FClient.PeekSourceToken().Is(Tok::LParen))
                return false;
            FClient.NextSourceToken();
            return true;
        }
        Context& c = FContexts.back();
        if (c.Pos != c.End) {
            if (!c.Pos->Is(Tok::LParen))
                return false;
            ++c.Pos;
            return true;
        }
        // A name at the end of an argument cannot take its call from the tokens behind the
        // argument.
        if (c.StopAtEnd)
            return false;
        Pop();
    }
}

void MacroExpander::Push(const Token* Begin, const Token* End, Macro* Disabled,
                         std::vector<Token>* Owned, bool StopAtEnd) {
    if (Disabled)
        Disabled->Disabled = true;
    FContexts.push_back(Context{Begin, End, Disabled, Owned, StopAtEnd});
}

void MacroExpander::Pop() {
    Context& c = FContexts.back();
    if (c.Disabled)
        c.Disabled->Disabled = false;
    if (c.Owned)
        FTokens.Release(c.Owned);
    FContexts.pop_back();
}

// Only the first token delivered gets the owed flags and line, as FCarry is then cleared.
Token MacroExpander::Deliver(Token T) {
    if (FCarry & StartOfLine)
        T.Line = FCarryLine;
    T.Flags |= FCarry;
    FCarry = 0;
    return T;
}

// Without ## the body is read in place, with no copy. With it, the pasted result needs a vector of
// its own, which Pop gives back.
void MacroExpander::EnterObjectLike(Macro& M) {
    if (M.Body.empty())
        return;
    if (!M.HasPaste) {
        Push(M.Body.data(), M.Body.data() + M.Body.size(), &M, nullptr, false);
        return;
    }
    CallScratch none;
    std::vector<Token>* out = FTokens.Acquire();
    Substitute(M, none, *out);
    Push(out->data(), out->data() + out->size(), &M, out, false);
}

bool MacroExpander::EnterFunctionLike(const Token& Name, Macro& M) {
    // Scratch is kept per nesting depth, since a call inside an argument collects its own while
    // this one is in use. Through unique_ptr, call stays valid when the pool grows.
    if (FCallPool.size() == FCallDepth)
        FCallPool.push_back(std::make_unique<CallScratch>());
    CallScratch& call = *FCallPool[FCallDepth++];
    call.Args.clear();
    call.Ranges.clear();
    call.Expanded.clear();
    const bool ok = CollectArguments(Name, M, call);
    if (ok) {
        std::vector<Token>* out = FTokens.Acquire();
        // Substitute runs before Push, so M is still enabled while its arguments expand: with f(x)
        // defined as x+1, f(f(1)) gives 1+1+1.
        Substitute(M, call, *out);
        Push(out->data(), out->data() + out->size(), &M, out, false);
    }
    for (std::vector<Token>* expanded : call.Expanded) {
        if (expanded)
            FTokens.Release(expanded);
    }
    --FCallDepth;
    return ok;
}

// The opening parenthesis is already consumed. Tokens go into one flat list, and each argument is
// a half-open range of it: f(a,(b,c)) stores a ( b , c ) with the ranges 0 to 1 and 1 to 6.
bool MacroExpander::CollectArguments(const Token& Name, const Macro& M, CallScratch& Call) {
    const int line = FClient.SourceLine();
    const size_t params = M.Params.size();
    uint32_t begin = 0;
    int depth = 0;
    for (;;) {
        const Token t = NextUnexpanded();
        if (t.Is(Tok::End)) {
            FClient.Diagnose(DiagId::UnterminatedMacroCall, Name.Text, line);
            return false;
        }
        if (t.Is(Tok::LParen)) {
            ++depth;
        } else if (t.Is(Tok::RParen)) {
            if (depth == 0)
                break;
            --depth;
        } else if (t.Is(Tok::Comma) && depth == 0 &&
                   !(M.Variadic && Call.Ranges.size() + 1 >= params)) {
            // Commas within the variable arguments do not get here: for F(a,...) called as
            // F(1,2,3) the ranges hold 1 and 2,3.
            const auto end = static_cast<uint32_t>(Call.Args.size());
            Call.Ranges.push_back({begin, end});
            begin = end;
            continue;
        }
        Call.Args.push_back(t);
    }
    const auto end = static_cast<uint32_t>(Call.Args.size());
    Call.Ranges.push_back({begin, end});
    if (params == 0 && Call.Ranges.size() == 1 && begin == end)
        Call.Ranges.clear(); // f() of a macro without parameters
    // Worked out before the empty range is added below, as afterwards F(1) and F(1,) would look
    // alike.
    Call.VariadicGiven = M.Variadic && params > 1 && Call.Ranges.size() == params;
    if (M.Variadic && Call.Ranges.size() + 1 == params)
        Call.Ranges.push_back({end, end}); // the variable arguments left out
    if (Call.Ranges.size() != params) {
        FClient.Diagnose(DiagId::WrongArgumentCount, Name.Text, line);
        return false;
    }
    Call.Expanded.assign(params, nullptr);
    return true;
}

// Expanded at first use and kept, so a parameter used twice repeats the same tokens.
const std::vector<Token>& MacroExpander::ExpandedArgument(CallScratch& Call, size_t Index) {
    if (!Call.Expanded[Index]) {
        std::vector<Token>* out = FTokens.Acquire();
        const ArgumentRange range = Call.Ranges[Index];
        const Token* args = Call.Args.data();
        const uint8_t savedCarry = FCarry;
        // Flags owed to the caller's next token must not land on the argument's first one.
        FCarry = 0;
        Push(args + range.Begin, args + range.End, nullptr, nullptr, true);
        for (Token t = Next(); !t.Is(Tok::End); t = Next())
            out->push_back(t);
        Pop();
        FCarry = savedCarry;
        Call.Expanded[Index] = out;
    }
    return *Call.Expanded[Index];
}

void MacroExpander::Substitute(const Macro& M, CallScratch& Call, std::vector<Token>& Out) {
    const std::vector<Token>& body = M.Body;
    bool paste = false;
    for (size_t i = 0; i < body.size(); ++i) {
        const Token& t = body[i];
        const bool pasteAfter = i + 1 < body.size() && body[i + 1].Is(Tok::HashHash);
        if (M.FunctionLike && t.Is(Tok::Hash) && i + 1 < body.size() && body[i + 1].Param) {
            const ArgumentRange r = Call.Ranges[body[i + 1].Param - 1];
            Token s = Stringize(Call.Args.data() + r.Begin, Call.Args.data() + r.End);
            s.Flags = t.Flags;
            AppendPasted(Out, s, paste);
            paste = false;
            ++i;
            continue;
        }
        if (t.Is(Tok::HashHash)) {
            // GNU: in ", ## __VA_ARGS__" variable arguments left out take the
            // comma away; given ones follow it unexpanded.
            if (M.Variadic && i + 1 < body.size() && body[i + 1].Param == M.Params.size() &&
                body[i - 1].Is(Tok::Comma) && !Out.empty() && Out.back().Is(Tok::Comma)) {
                const ArgumentRange r = Call.Ranges.back();
                // For F(a,...), F(1) loses the comma, while F(1,) keeps it and adds nothing.
                if (r.Begin == r.End && !Call.VariadicGiven)
                    Out.pop_back();
                else
                    Out.insert(Out.end(), Call.Args.begin() + r.Begin, Call.Args.begin() + r.End);
                ++i;
                continue;
            }
            paste = true;
            continue;
        }
        if (!t.Param) {
            AppendPasted(Out, t, paste);
            paste = false;
            continue;
        }
        const size_t index = t.Param - 1;
        if (paste || pasteAfter) {
            // Operands of ## are the arguments as written; an empty one is a
            // placemarker that pasting drops.
            const ArgumentRange r = Call.Ranges[index];
            if (r.Begin == r.End) {
                Token mark;
                mark.Kind = Tok::Placemarker;
                mark.Flags = t.Flags;
                AppendPasted(Out, mark, paste);
            } else {
                // Only the first token is joined: x ## p with the argument a b gives xa b. Before
                // a ##, the last token inserted is the one that the next operand joins.
                Token first = Call.Args[r.Begin];
                first.Flags = (first.Flags & NoExpand) | (t.Flags & LeadingSpace);
                AppendPasted(Out, first, paste);
                Out.insert(Out.end(), Call.Args.begin() + r.Begin + 1, Call.Args.begin() + r.End);
            }
        } else {
            const std::vector<Token>& expanded = ExpandedArgument(Call, index);
            const size_t at = Out.size();
            Out.insert(Out.end(), expanded.begin(), expanded.end());
            if (at < Out.size())
                Out[at].Flags =
                    (Out[at].Flags & ~(LeadingSpace | StartOfLine)) | (t.Flags & LeadingSpace);
        }
        paste = false;
    }
    if (M.HasPaste)
        Out.erase(std::remove_if(Out.begin(), Out.end(),
                                 [](const Token& T) { return T.Is(Tok::Placemarker); }),
                  Out.end());
}

void MacroExpander::AppendPasted(std::vector<Token>& Out, const Token& T, bool Paste) {
    if (!Paste || Out.empty()) {
        Out.push_back(T);
        return;
    }
    Token& left = Out.back();
    if (T.Is(Tok::Placemarker))
        return;
    // An empty left operand gives way to the right one but passes on its spacing.
    if (left.Is(Tok::Placemarker)) {
        const uint8_t flags = left.Flags;
        left = T;
        left.Flags = (T.Flags & NoExpand) | (flags & LeadingSpace);
        return;
    }
    FText.assign(left.Text).append(T.Text);
    Lexer lexer(FText, FIds, FArena, FCPlusPlus);
    Token joined;
    Token rest;
    lexer.LexInDirective(joined);
    lexer.LexInDirective(rest);
    // The join is good when it lexes as exactly one token: + and + give ++, while + and x do not
    // and stay side by side. Two slashes form a comment, which leaves no token.
    if (joined.Is(Tok::End) || !rest.Is(Tok::End)) {
        FClient.Diagnose(DiagId::InvalidPaste, FText, FClient.SourceLine());
        Out.push_back(T);
        return;
    }
    // The text must outlive FText; identifiers and punctuators have theirs.
    if (joined.Is(Tok::Identifier))
        joined.Text = joined.Ident->Name;
    else if (joined.Text.data() == FText.data())
        joined.Text = FArena.Store(FText);
    // NoExpand is not taken over, so a name made by pasting can expand when it is rescanned.
    joined.Flags = left.Flags & (LeadingSpace | StartOfLine);
    left = joined;
}

// White space between tokens shrinks to one blank, and none is kept before the first token. The
// argument "a\n" becomes "\"a\\n\"", while a backslash outside literals is copied as it is.
Token MacroExpander::Stringize(const Token* Begin, const Token* End) {
    FText.assign(1, '"');
    for (const Token* t = Begin; t != End; ++t) {
        if (t != Begin && (t->Flags & (LeadingSpace | StartOfLine)))
            FText += ' ';
        if (!NeedsEscapes(*t)) {
            FText += t->Text;
            continue;
        }
        for (char c : t->Text) {
            if (c == '"' || c == '\\')
                FText += '\\';
            FText += c;
        }
    }
    FText += '"';
    Token s;
    s.Kind = Tok::StringLit;
    s.Text = FArena.Store(FText);
    return s;
}

bool MacroExpander::ExpandBuiltin(const Token& Name, const Macro& M, bool TopLevel, Token& Out) {
    switch (M.Builtin) {
    case BuiltinKind::PragmaOperator:
        if (!PeekIsLParen()) {
            Out = Name;
            return true;
        }
        ExpandPragmaOperator();
        return false;
    case BuiltinKind::HasInclude:
    case BuiltinKind::HasIncludeNext:
    case BuiltinKind::HasFeature:
        // With FExpression off these names pass through as ordinary identifiers.
        if (!FExpression) {
            Out = Name;
            return true;
        }
        Out = M.Builtin == BuiltinKind::HasFeature
                  ? EvaluateHasFeature()
                  : EvaluateHasInclude(M.Builtin == BuiltinKind::HasIncludeNext);
        return true;
    default:
        Out = FClient.BuiltinToken(M.Builtin, TopLevel ? FClient.SourceLine() : FInvocationLine);
        Out.Flags = Name.Flags & (StartOfLine | LeadingSpace);
        return true;
    }
}

void MacroExpander::MarkMalformed() {
    if (FMalformed)
        *FMalformed = true;
}

Token MacroExpander::EvaluateDefined() {
    // NextUnexpanded keeps the tested name from being replaced. Both defined X and defined(X) are
    // read here.
    Token t = NextUnexpanded();
    const bool parenthesised = t.Is(Tok::LParen);
    if (parenthesised)
        t = NextUnexpanded();
    if (!t.Is(Tok::Identifier)) {
        MarkMalformed();
        return NumberToken(false);
    }
    if (parenthesised && !NextUnexpanded().Is(Tok::RParen))
        MarkMalformed();
    return NumberToken(t.Ident->Definition != nullptr);
}

Token MacroExpander::EvaluateHasInclude(bool Next) {
    if (!PeekIsLParen()) {
        MarkMalformed();
        return NumberToken(false);
    }
    Token t = NextUnexpanded();
    std::string name;
    bool angled = false;
    if (t.Is(Tok::StringLit) && t.Text.size() >= 2 && t.Text.front() == '"') {
        name = t.Text.substr(1, t.Text.size() - 2);
    } else if (t.Is(Tok::Less)) {
        angled = true;
        // The name is put together from tokens: <sys/types.h> arrives as sys, /, types, . and h.
        for (t = NextUnexpanded(); !t.Is(Tok::Greater); t = NextUnexpanded()) {
            if (t.Is(Tok::End)) {
                MarkMalformed();
                return NumberToken(false);
            }
            if (!name.empty() && (t.Flags & LeadingSpace))
                name += ' ';
            name += t.Text;
        }
    } else {
        MarkMalformed();
        return NumberToken(false);
    }
    if (!NextUnexpanded().Is(Tok::RParen) || name.empty()) {
        MarkMalformed();
        return NumberToken(false);
    }
    return NumberToken(FClient.HasInclude(name, angled, Next));
}

Token MacroExpander::EvaluateHasFeature() {
    if (!PeekIsLParen()) {
        MarkMalformed();
        return NumberToken(false);
    }
    // Starts at 1 for the parenthesis that PeekIsLParen consumed. The operand is skipped unread,
    // as the answer is 0 either way.
    for (int depth = 1; depth > 0;) {
        const Token t = NextUnexpanded();
        if (t.Is(Tok::End)) {
            MarkMalformed();
            break;
        }
        depth += t.Is(Tok::LParen) ? 1 : t.Is(Tok::RParen) ? -1 : 0;
    }
    return NumberToken(false);
}

void MacroExpander::ExpandPragmaOperator() {
    const int line = FClient.SourceLine();
    const Token text = NextUnexpanded();
    if (!text.Is(Tok::StringLit) || !NextUnexpanded().Is(Tok::RParen)) {
        FClient.Diagnose(DiagId::BadPragmaOperator, {}, line);
        return;
    }
    // Destringize: drop the prefix and quotes, undo \" and \\.
    const std::string_view quoted = text.Text.substr(text.Text.find('"'));
    std::string pragma;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        // The test against the size keeps the closing quote out of an escape. The literal "a
        // \"b\"" gives a "b".
        if (quoted[i] == '\\' && i + 2 < quoted.size() &&
            (quoted[i + 1] == '"' || quoted[i + 1] == '\\'))
            ++i;
        pragma += quoted[i];
    }
    FClient.PragmaOperator(pragma);
}

} // namespace stage::pp
