// The preprocessor's messages: one table of identifiers, kinds and texts.
#pragma once

#include "Preprocessor.h"

#include <string>
#include <string_view>

namespace stage::pp {

enum class DiagId {
    SourceNotFound,
    IncludeNotFound,
    IncludeTooDeep,
    ErrorDirective,
    WarningDirective,
    PragmaMessage,
    MacroRedefined,
    InvalidPaste,
    UnterminatedConditional,
    ElseAfterElse,
    ElifAfterElse,
    ElseWithoutIf,
    ElifWithoutIf,
    EndifWithoutIf,
    InvalidExpression,
    DivisionByZero,
    UnterminatedComment,
    UnterminatedMacroCall,
    WrongArgumentCount,
    MissingMacroName,
    BadMacroName,
    BadMacroParameters,
    HashWithoutParameter,
    PasteAtEdge,
    BadIncludeName,
    BadLineDirective,
    UnknownDirective,
    BadPragmaOperator,
    IllegalCharacter, // the last: the table in Diagnostics.cpp is checked against it
};

struct DiagInfo {
    DiagId Id;
    const char* Code; // letter and four digits; empty for located plain lines
    PpKind Kind;
    const char* Text; // %s stands for the argument
};

const DiagInfo& Describe(DiagId Id);
// The message text with the argument put in.
std::string FormatDiag(DiagId Id, std::string_view Arg);

} // namespace stage::pp
