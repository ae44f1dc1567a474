// Preprocessing tokens and interned identifiers.
#pragma once

#include <cstdint>
#include <string_view>

namespace stage::pp {

struct Macro;

enum class Tok : uint8_t {
    End, // no more tokens: end of a file, of a directive line or of an argument
    Identifier,
    Number,
    CharLit,
    StringLit,
    HeaderName, // <name> or "name" right after #include, delimiters kept
    Other,      // a stray character, or a literal without its closing quote
    Placemarker,
    LParen,
    RParen,
    LBracket,
    RBracket,
    LBrace,
    RBrace,
    Comma,
    Semicolon,
    Colon,
    ColonColon,
    Question,
    Dot,
    Ellipsis,
    DotStar,
    Arrow,
    ArrowStar,
    Hash,
    HashHash,
    Plus,
    PlusPlus,
    PlusEq,
    Minus,
    MinusMinus,
    MinusEq,
    Star,
    StarEq,
    Slash,
    SlashEq,
    Percent,
    PercentEq,
    Amp,
    AmpAmp,
    AmpEq,
    Pipe,
    PipePipe,
    PipeEq,
    Caret,
    CaretEq,
    Tilde,
    Exclaim,
    ExclaimEq,
    Less,
    LessEq,
    LessLess,
    LessLessEq,
    Greater,
    GreaterEq,
    GreaterGreater,
    GreaterGreaterEq,
    Eq,
    EqEq,
};

enum TokenFlag : uint8_t {
    StartOfLine = 1,  // first token of a source line
    LeadingSpace = 2, // white space or a comment before it
    NoExpand = 4,     // met while its macro was being expanded: never expands again
};

enum class DirectiveKind : uint8_t {
    None,
    Define,
    Undef,
    Include,
    IncludeNext,
    If,
    Ifdef,
    Ifndef,
    Elif,
    Else,
    Endif,
    Line,
    Error,
    Warning,
    Pragma,
    Ignored, // #ident and #sccs
};

struct Identifier {
    std::string_view Name;
    uint32_t Hash = 0;
    Macro* Definition = nullptr;
    DirectiveKind Directive = DirectiveKind::None;
    // The operator a C++ alternative token (and, or, not_eq...) stands for.
    Tok Operator = Tok::End;
};

struct Token {
    std::string_view Text;
    Identifier* Ident = nullptr; // for identifiers
    // Physical line a source token begins on; an expansion's first token has
    // its macro name's.
    int32_t Line = 0;
    Tok Kind = Tok::End;
    uint8_t Flags = 0;
    // In a macro body: 1 + the index of the parameter the token names, else 0.
    uint16_t Param = 0;

    bool Is(Tok K) const { return Kind == K; }
};

} // namespace stage::pp
