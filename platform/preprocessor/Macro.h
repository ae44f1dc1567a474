// A macro definition: parsing it from the tokens of a #define line, comparing
// two definitions and spelling one back as text.
#pragma once

#include "Token.h"

#include <string>
#include <vector>

namespace stage::pp {

// Macros whose expansion the engine computes.
enum class BuiltinKind : uint8_t {
    None,
    File,
    Line,
    Counter,
    Date,
    Time,
    PragmaOperator, // _Pragma("...")
    HasInclude,
    HasIncludeNext,
    HasFeature, // __has_builtin, __has_attribute and the like: always 0
};

struct Macro {
    Identifier* Name = nullptr;
    std::vector<Identifier*> Params;
    // Parameter uses carry Token::Param; the first token has no LeadingSpace.
    std::vector<Token> Body;
    BuiltinKind Builtin = BuiltinKind::None;
    bool FunctionLike = false;
    bool Variadic = false; // the last parameter takes the remaining arguments
    bool HasPaste = false; // ## in the body
    bool Disabled = false; // being expanded, so its name does not expand again
};

enum class DefineError {
    None,
    MissingName,
    BadName,
    BadParameters,
    HashWithoutParameter,
    PasteAtEdge,
};

// Reads "NAME body" or "NAME(params) body" (the tokens after #define); VaArgs
// and Defined are the identifiers __VA_ARGS__ and defined.
DefineError ParseDefinition(const Token* Begin, const Token* End, Identifier* VaArgs,
                            Identifier* Defined, Macro& Out);

// Same parameters and same body tokens with the same white space between.
bool SameDefinition(const Macro& A, const Macro& B);

// The definition as ParseDefinition reads it back: "NAME(a,b) body".
std::string SpellDefinition(const Macro& M, const Identifier* VaArgs);

} // namespace stage::pp
