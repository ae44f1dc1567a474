/*
 * Scans the line once from left to right; blanks separate tokens and are dropped. On an
 * unterminated string, Tokens keeps what came before it.
 */
#include "AsmLineTokens.h"

#include "AsmDialect.h"

#include <cstring>

namespace stage::tasm {
namespace {

// Includes control characters, so the carriage return of a CRLF line vanishes. Without the cast,
// bytes above 0x7F could be negative and count as blanks.
bool IsBlank(char C) {
    return static_cast<unsigned char>(C) <= 0x20;
}

bool EndsWord(char C) {
    return IsBlank(C) || std::strchr(",;:\"'", C);
}

} // namespace

bool TokenizeLine(const std::string& Line, std::vector<Token>& Tokens, std::string& Error) {
    Tokens.clear();
    size_t pos = 0;
    while (pos < Line.size()) {
        const char c = Line[pos];
        if (IsBlank(c)) {
            ++pos;
        } else if (c == asmdialect::CommentChar) {
            break;
        } else if (c == ',' || c == ':') {
            Tokens.push_back(
                {c == ',' ? TokenKind::Comma : TokenKind::Colon, std::string(1, c), 0});
            ++pos;
        } else if (c == '"' || c == '\'') {
            Token token{TokenKind::String, "", c};
            for (++pos;; ++pos) {
                if (pos >= Line.size()) {
                    Error = "Unterminated string";
                    return false;
                }
                if (Line[pos] == c) {
                    // A doubled quote stands for one quote inside the string.
                    if (pos + 1 < Line.size() && Line[pos + 1] == c) {
                        // 'it''s' gives it's: this step and the loop's own pass both quotes.
                        token.Text += c;
                        ++pos;
                        continue;
                    }
                    ++pos;
                    break;
                }
                token.Text += Line[pos];
            }
            Tokens.push_back(token);
        } else {
            const size_t start = pos;
            // Each character that ends a word needs a branch above; otherwise the word would be
            // empty and pos would never advance.
            while (pos < Line.size() && !EndsWord(Line[pos]))
                ++pos;
            Tokens.push_back({TokenKind::Word, Line.substr(start, pos - start), 0});
        }
    }
    return true;
}

} // namespace stage::tasm
