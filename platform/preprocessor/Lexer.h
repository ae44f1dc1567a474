// Splits one text into preprocessing tokens. Line splices, comments and
// literals are handled here; the engine above sees only tokens, line starts
// and directive lines.
#pragma once

#include "Identifiers.h"
#include "TextArena.h"
#include "Token.h"

#include <string_view>
#include <vector>

namespace stage::pp {

class Lexer {
public:
    // Text must be followed by a NUL, as std::string and TextArena keep it.
    // A leading UTF-8 byte-order mark is skipped.
    Lexer(std::string_view Text, IdentifierTable& Ids, TextArena& Arena, bool CPlusPlus);

    // Back to the start of the text, as if new.
    void Rewind();

    // The next token; newlines count as white space and mark the next token
    // with StartOfLine. Tok::End at the end of the text.
    void Lex(Token& T);
    // The next token of a directive line: Tok::End at the end of the line,
    // whose newline stays for SkipLine.
    void LexInDirective(Token& T);
    // A header name ("name" or <name>) when one comes next on the line.
    bool LexHeaderName(Token& T);
    // Drops the rest of the current line and its newline.
    void SkipLine();
    // From the start of a line, drops lines up to the next one that begins
    // with '#'; true with the position after that '#', false at the end.
    bool SkipToDirective();

    // Physical line (from 1) of the current position and of the last token or
    // '#' found.
    int Line() { return LineAt(FPos); }
    int TokenLine() { return LineAt(FTokenStart); }
    // Line where a comment that the text does not close began, else 0.
    int UnterminatedCommentLine() const { return FUnterminatedComment; }
    // Control characters (NUL included) met outside literals and comments:
    // the first of each physical line, in text order.
    struct IllegalCharacter {
        int Line;
        unsigned char Code;
    };
    const std::vector<IllegalCharacter>& IllegalCharacters() const { return FIllegalCharacters; }

private:
    void LexToken(Token& T, bool InDirective);
    // P is after the opening "/*", Start at its '/'.
    const char* SkipBlockComment(const char* P, const char* Start);
    const char* SkipLineComment(const char* P);
    const char* SkipQuoted(const char* P);
    const char* SkipRawString(const char* P);
    // The newline that ends the logical line at P (or the end of the text).
    const char* FindLineEnd(const char* P);
    void LexIdentifier(Token& T, const char* P);
    void LexNumber(Token& T, const char* P);
    void LexQuoted(Token& T, const char* Start, const char* Quote, Tok Kind);
    void LexPunctuator(Token& T, const char* P);
    std::string_view Slice(const char* Start, const char* End, bool Spliced);
    int LineAt(const char* P);
    void NoteIllegalCharacter(const char* P);

    const char* FBegin; // after a byte-order mark
    const char* FEnd;
    const char* FPos;
    const char* FTokenStart;
    IdentifierTable& FIds;
    TextArena& FArena;
    bool FCPlusPlus;
    bool FAtLineStart = true;
    int FUnterminatedComment = 0;
    std::vector<IllegalCharacter> FIllegalCharacters;
    const char* FLastIllegal = nullptr;
    // Lines are counted lazily up to a remembered position.
    const char* FCountedPos;
    int FCountedLine = 1;
};

} // namespace stage::pp
