/*
 * Turns the tokens of a #define line into a Macro, compares two of them and spells one back as
 * text. ParseDefinition reads the parameters first, because each body token that names one is then
 * tagged with its position, which the expansion uses to find the argument. Fields of Out are set
 * or added to but not reset, so it must come in fresh, and after an error it can be left half
 * filled.
 */
#include "Macro.h"

#include <algorithm>

namespace stage::pp {

namespace {

// Reads the parameter list after "NAME(" up to and including ")".
bool ParseParameters(const Token*& P, const Token* End, Identifier* VaArgs, Macro& Out) {
    if (P != End && P->Is(Tok::RParen)) {
        ++P;
        return true;
    }
    for (; P != End; ++P) {
        // A nameless ... is stored as __VA_ARGS__, so the body lookup treats it like another
        // parameter.
        if (P->Is(Tok::Ellipsis)) {
            Out.Params.push_back(VaArgs);
            Out.Variadic = true;
            ++P;
            break;
        }
        // This also refuses (a,), where the closing parenthesis stands in the place of a name.
        if (!P->Is(Tok::Identifier) || P->Ident == VaArgs ||
            std::find(Out.Params.begin(), Out.Params.end(), P->Ident) != Out.Params.end())
            return false;
        Out.Params.push_back(P->Ident);
        ++P;
        if (P != End && P->Is(Tok::Ellipsis)) { // GNU named variable arguments: args...
            Out.Variadic = true;
            ++P;
            break;
        }
        if (P == End || !P->Is(Tok::Comma))
            break;
    }
    if (P == End || !P->Is(Tok::RParen))
        return false;
    ++P;
    return true;
}

} // namespace

DefineError ParseDefinition(const Token* Begin, const Token* End, Identifier* VaArgs,
                            Identifier* Defined, Macro& Out) {
    if (Begin == End)
        return DefineError::MissingName;
    if (!Begin->Is(Tok::Identifier) || Begin->Ident == Defined)
        return DefineError::BadName;
    Out.Name = Begin->Ident;
    const Token* p = Begin + 1;
    // Only a parenthesis right after the name makes a function-like macro.
    if (p != End && p->Is(Tok::LParen) && !(p->Flags & LeadingSpace)) {
        Out.FunctionLike = true;
        ++p;
        if (!ParseParameters(p, End, VaArgs, Out))
            return DefineError::BadParameters;
    }
    Out.Body.assign(p, End);
    for (Token& t : Out.Body) {
        t.Flags &= LeadingSpace;
        if (t.Is(Tok::Identifier)) {
            // Param counts from 1, with 0 for no parameter: in F(a,b) a use of b gets 2.
            const auto param = std::find(Out.Params.begin(), Out.Params.end(), t.Ident);
            if (param != Out.Params.end())
                t.Param = static_cast<uint16_t>(param - Out.Params.begin() + 1);
        }
        if (t.Is(Tok::HashHash))
            Out.HasPaste = true;
    }
    // The calls of front and back below need a body that is not empty.
    if (Out.Body.empty())
        return DefineError::None;
    Out.Body.front().Flags &= ~LeadingSpace;
    if (Out.Body.front().Is(Tok::HashHash) || Out.Body.back().Is(Tok::HashHash))
        return DefineError::PasteAtEdge;
    if (Out.FunctionLike) {
        for (size_t i = 0; i < Out.Body.size(); ++i) {
            if (Out.Body[i].Is(Tok::Hash) && (i + 1 == Out.Body.size() || !Out.Body[i + 1].Param))
                return DefineError::HashWithoutParameter;
        }
    }
    return DefineError::None;
}

bool SameDefinition(const Macro& A, const Macro& B) {
    // Parameters compare as pointers, which is enough because the table holds one Identifier per
    // name.
    if (A.FunctionLike != B.FunctionLike || A.Variadic != B.Variadic || A.Params != B.Params ||
        A.Body.size() != B.Body.size() || A.Builtin != B.Builtin)
        return false;
    for (size_t i = 0; i < A.Body.size(); ++i) {
        const Token& a = A.Body[i];
        const Token& b = B.Body[i];
        if (a.Kind != b.Kind || a.Text != b.Text || a.Param != b.Param ||
            (a.Flags & LeadingSpace) != (b.Flags & LeadingSpace))
            return false;
    }
    return true;
}

std::string SpellDefinition(const Macro& M, const Identifier* VaArgs) {
    std::string text(M.Name->Name);
    if (M.FunctionLike) {
        text += '(';
        for (size_t i = 0; i < M.Params.size(); ++i) {
            if (i)
                text += ',';
            const bool last = i + 1 == M.Params.size();
            // A nameless variadic parameter is spelled ... and a named one args..., as each was
            // written.
            if (!(last && M.Variadic && M.Params[i] == VaArgs))
                text += M.Params[i]->Name;
            if (last && M.Variadic)
                text += "...";
        }
        text += ')';
    }
    for (size_t i = 0; i < M.Body.size(); ++i) {
        // The first token gets a space although its flag was cleared; without it, A with the body
        // (1) would read back as a function-like macro.
        if (i == 0 || (M.Body[i].Flags & LeadingSpace))
            text += ' ';
        text += M.Body[i].Text;
    }
    return text;
}

} // namespace stage::pp
