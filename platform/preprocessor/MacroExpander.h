// Macro expansion: a stack of contexts, one per macro being expanded, read
// before the files below. A macro is disabled while its context is on the
// stack; its name met there is painted and never expands again.
#pragma once

#include "Diagnostics.h"
#include "Identifiers.h"
#include "Macro.h"
#include "TextArena.h"
#include "Token.h"
#include "VectorPool.h"

#include <string>
#include <string_view>
#include <vector>

namespace stage::pp {

// What the expander needs from the engine around it.
class ExpanderClient {
public:
    // The next token of the files, directives already carried out.
    virtual Token NextSourceToken() = 0;
    virtual const Token& PeekSourceToken() = 0;
    // The expansion of __FILE__, __LINE__ and the like; Line is the physical
    // line __LINE__ stands for.
    virtual Token BuiltinToken(BuiltinKind Kind, int Line) = 0;
    virtual bool HasInclude(std::string_view Name, bool Angled, bool Next) = 0;
    // The text of a _Pragma("...") operator, unescaped.
    virtual void PragmaOperator(std::string_view Text) = 0;
    // Physical line of the current source position, for Diagnose.
    virtual int SourceLine() = 0;
    virtual void Diagnose(DiagId Id, std::string_view Arg, int Line) = 0;

protected:
    ~ExpanderClient() = default;
};

class MacroExpander {
public:
    MacroExpander(ExpanderClient& Client, IdentifierTable& Ids, TextArena& Arena, bool CPlusPlus);

    // The next token with every macro expanded; Tok::End where the source or
    // a line given to ExpandLine ends.
    Token Next();

    // Expands the tokens of a directive line on their own. In an expression,
    // defined, __has_include and __has_builtin become numbers, and a malformed
    // use of them sets Malformed.
    void ExpandLine(const std::vector<Token>& Line, bool Expression, std::vector<Token>& Out,
                    bool* Malformed = nullptr);

private:
    struct Context {
        const Token* Pos;
        const Token* End;
        Macro* Disabled;           // re-enabled when the context goes
        std::vector<Token>* Owned; // from FTokens, or null when Pos points into a body
        bool StopAtEnd;            // an argument or line: its end reads as Tok::End
    };

    struct ArgumentRange {
        uint32_t Begin;
        uint32_t End;
    };

    struct CallScratch {
        std::vector<Token> Args;
        std::vector<ArgumentRange> Ranges;
        std::vector<std::vector<Token>*> Expanded; // per argument, once needed
        // A comma in the call began the variable arguments, even empty ones.
        bool VariadicGiven = false;
    };

    Token NextUnexpanded();
    bool PeekIsLParen();
    void Push(const Token* Begin, const Token* End, Macro* Disabled, std::vector<Token>* Owned,
              bool StopAtEnd);
    void Pop();
    Token Deliver(Token T);

    void EnterObjectLike(Macro& M);
    bool EnterFunctionLike(const Token& Name, Macro& M);
    bool CollectArguments(const Token& Name, const Macro& M, CallScratch& Call);
    void Substitute(const Macro& M, CallScratch& Call, std::vector<Token>& Out);
    const std::vector<Token>& ExpandedArgument(CallScratch& Call, size_t Index);
    void AppendPasted(std::vector<Token>& Out, const Token& T, bool Paste);
    Token Stringize(const Token* Begin, const Token* End);

    // Builtins: true with a token to deliver, false when nothing is left.
    bool ExpandBuiltin(const Token& Name, const Macro& M, bool TopLevel, Token& Out);
    Token EvaluateDefined();
    Token EvaluateHasInclude(bool Next);
    Token EvaluateHasFeature();
    void ExpandPragmaOperator();
    void MarkMalformed();

    ExpanderClient& FClient;
    IdentifierTable& FIds;
    TextArena& FArena;
    bool FCPlusPlus;
    Identifier* FDefined;
    std::vector<Context> FContexts;
    VectorPool<Token> FTokens;
    std::vector<std::unique_ptr<CallScratch>> FCallPool;
    size_t FCallDepth = 0;
    uint8_t FCarry = 0; // line start and space of a macro name, for its expansion
    int FCarryLine = 0; // and the line of a name that starts a line
    // Where the outermost macro being expanded was named: __LINE__ in any
    // expansion gives that line.
    int FInvocationLine = 0;
    bool FExpression = false;
    bool* FMalformed = nullptr;
    std::string FText; // scratch for pasting and stringizing
};

} // namespace stage::pp
