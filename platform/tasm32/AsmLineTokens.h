// Splits one line of assembler source into tokens.
#pragma once

#include <string>
#include <vector>

namespace stage::tasm {

enum class TokenKind { Word, String, Comma, Colon };

struct Token {
    TokenKind Kind = TokenKind::Word;
    std::string Text; // a string's content, its doubled quotes made single
    char Quote = 0;   // of a string: ' or "
};

// Words are runs of characters other than blanks, control characters and
// , ; : " '. A ; outside strings ends the line. False, with Error set, for a
// string without its closing quote.
bool TokenizeLine(const std::string& Line, std::vector<Token>& Tokens, std::string& Error);

} // namespace stage::tasm
