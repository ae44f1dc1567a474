/*
 * Cuts a text into preprocessing tokens on demand. LexToken steps over blanks, splices and
 * comments, then picks a scanner by the first character; that scanner fills in the token and moves
 * FPos past it. Token text is a view into the source where possible, so the source must outlive
 * the tokens; text with splices is copied clean into the arena. FindLineEnd and SkipToDirective
 * pass over lines without making tokens and have to read comments and literals as the token
 * scanners do, or skipped lines would end in the wrong place. Line numbers are counted on request
 * by LineAt.
 */
#include "Lexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace stage::pp {

namespace {

// The classes are bits because one character can be in several: a digit is both ClassIdent and
// ClassDigit.
enum : uint8_t {
    ClassIdent = 1,    // may continue an identifier (letters, digits, _, $, UTF-8)
    ClassDigit = 2,    // starts a number
    ClassSpace = 4,    // blank other than the newline
    ClassLineStop = 8, // needs a look while a line is skipped
    ClassIllegal = 16, // a control character that no token may hold (NUL apart)
};

constexpr std::array<uint8_t, 256> MakeClasses() {
    std::array<uint8_t, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || digit || c == '_' || c == '$' || c >= 0x80)
            classes[c] |= ClassIdent;
        if (digit)
            classes[c] |= ClassDigit;
    }
    for (char c : {' ', '\t', '\v', '\f', '\r'})
        classes[static_cast<unsigned char>(c)] |= ClassSpace;
    // FindLineEnd runs over bytes outside this set without a closer look, so a character that gets
    // a case there must be listed here as well.
    for (char c : {'\n', '\0', '\\', '/', '"', '\''})
        classes[static_cast<unsigned char>(c)] |= ClassLineStop;
    // Control characters other than the blanks, the newline and the old end-of-file
    // mark 0x1A.
    for (int c = 0x01; c < 0x20; ++c)
        if (!(classes[c] & ClassSpace) && c != '\n' && c != 0x1A)
            classes[c] |= ClassIllegal;
    classes[0x7F] |= ClassIllegal;
    return classes;
}

constexpr std::array<uint8_t, 256> Classes = MakeClasses();

// C is unsigned so that a plain char above 0x7F indexes slots 128 to 255 and not a negative one.
inline bool Is(unsigned char C, uint8_t Class) {
    return (Classes[C] & Class) != 0;
}

// Skips any backslash-newline pairs at P (LF or CR LF line ends).
inline const char* SkipSplices(const char* P) {
    while (*P == '\\') {
        if (P[1] == '\n')
            P += 2;
        else if (P[1] == '\r' && P[2] == '\n')
            P += 3;
        else
            break;
    }
    return P;
}

// Digraphs share the kind of the plain spelling but keep their own text: <: has the kind LBracket
// and the text "<:".
struct Punctuator {
    std::string_view Text;
    Tok Kind;
};

// Longest spellings first, so that the first match is the longest one.
constexpr Punctuator Punctuators[] = {
    {"%:%:", Tok::HashHash},
    {"...", Tok::Ellipsis},
    {"<<=", Tok::LessLessEq},
    {">>=", Tok::GreaterGreaterEq},
    {"->*", Tok::ArrowStar},
    {"##", Tok::HashHash},
    {"%:", Tok::Hash},
    {"<:", Tok::LBracket},
    {":>", Tok::RBracket},
    {"<%", Tok::LBrace},
    {"%>", Tok::RBrace},
    {"::", Tok::ColonColon},
    {".*", Tok::DotStar},
    {"->", Tok::Arrow},
    {"++", Tok::PlusPlus},
    {"+=", Tok::PlusEq},
    {"--", Tok::MinusMinus},
    {"-=", Tok::MinusEq},
    {"*=", Tok::StarEq},
    {"/=", Tok::SlashEq},
    {"%=", Tok::PercentEq},
    {"&&", Tok::AmpAmp},
    {"&=", Tok::AmpEq},
    {"||", Tok::PipePipe},
    {"|=", Tok::PipeEq},
    {"^=", Tok::CaretEq},
    {"!=", Tok::ExclaimEq},
    {"<=", Tok::LessEq},
    {"<<", Tok::LessLess},
    {">=", Tok::GreaterEq},
    {">>", Tok::GreaterGreater},
    {"==", Tok::EqEq},
    {"(", Tok::LParen},
    {")", Tok::RParen},
    {"[", Tok::LBracket},
    {"]", Tok::RBracket},
    {"{", Tok::LBrace},
    {"}", Tok::RBrace},
    {",", Tok::Comma},
    {";", Tok::Semicolon},
    {":", Tok::Colon},
    {"?", Tok::Question},
    {".", Tok::Dot},
    {"#", Tok::Hash},
    {"+", Tok::Plus},
    {"-", Tok::Minus},
    {"*", Tok::Star},
    {"/", Tok::Slash},
    {"%", Tok::Percent},
    {"&", Tok::Amp},
    {"|", Tok::Pipe},
    {"^", Tok::Caret},
    {"~", Tok::Tilde},
    {"!", Tok::Exclaim},
    {"<", Tok::Less},
    {">", Tok::Greater},
    {"=", Tok::Eq},
};

// For each first character, the punctuators that begin with it, longest first.
struct PunctuatorIndex {
    std::array<std::vector<const Punctuator*>, 256> ByFirst;
    PunctuatorIndex() {
        for (const Punctuator& p : Punctuators)
            ByFirst[static_cast<unsigned char>(p.Text[0])].push_back(&p);
    }
};

const PunctuatorIndex& Index() {
    static const PunctuatorIndex index;
    return index;
}

// True when the identifier spelled Prefix may start a string or character
// literal (L, u, U, u8 and, in C++, their raw forms ending in R).
bool IsLiteralPrefix(std::string_view Prefix, bool CPlusPlus, bool& Raw) {
    static constexpr std::string_view Plain[] = {"L", "u", "U", "u8"};
    static constexpr std::string_view RawForms[] = {"R", "LR", "uR", "UR", "u8R"};
    Raw = false;
    if (std::find(std::begin(Plain), std::end(Plain), Prefix) != std::end(Plain))
        return true;
    // Without C++, R is no prefix, so R"x" is an identifier followed by a string.
    if (CPlusPlus &&
        std::find(std::begin(RawForms), std::end(RawForms), Prefix) != std::end(RawForms)) {
        Raw = true;
        return true;
    }
    return false;
}

} // namespace

Lexer::Lexer(std::string_view Text, IdentifierTable& Ids, TextArena& Arena, bool CPlusPlus)
    : FBegin(Text.data()), FEnd(Text.data() + Text.size()), FPos(FBegin), FTokenStart(FBegin),
      FIds(Ids), FArena(Arena), FCPlusPlus(CPlusPlus), FCountedPos(FBegin) {
    // FBegin itself moves, so that a later Rewind also returns to the place after the mark.
    if (Text.size() >= 3 && std::memcmp(FBegin, "\xEF\xBB\xBF", 3) == 0)
        FBegin += 3;
    Rewind();
}

// FLastIllegal can stay as it is, because NoteIllegalCharacter looks at it only when the list is
// not empty.
void Lexer::Rewind() {
    FPos = FTokenStart = FCountedPos = FBegin;
    FCountedLine = 1;
    FAtLineStart = true;
    FUnterminatedComment = 0;
    FIllegalCharacters.clear();
}

void Lexer::NoteIllegalCharacter(const char* P) {
    // A token may be lexed twice (a header name is tried first); each line
    // is reported once, at its first such character.
    if (!FIllegalCharacters.empty() && P <= FLastIllegal)
        return;
    FLastIllegal = P;
    const int line = LineAt(P);
    if (FIllegalCharacters.empty() || FIllegalCharacters.back().Line != line)
        FIllegalCharacters.push_back({line, static_cast<unsigned char>(*P)});
}

void Lexer::Lex(Token& T) {
    LexToken(T, false);
}

void Lexer::LexInDirective(Token& T) {
    LexToken(T, true);
}

// Flags gathered while skipping go to the token that follows. With InDirective the newline is left
// unread, so further calls keep returning Tok::End until SkipLine moves on.
void Lexer::LexToken(Token& T, bool InDirective) {
    uint8_t flags = 0;
    const char* p = FPos;
    for (;;) {
        const unsigned char c = *p;
        if (Is(c, ClassSpace)) {
            ++p;
            flags |= LeadingSpace;
            continue;
        }
        if (c == '\n') {
            if (InDirective)
                break;
            ++p;
            FAtLineStart = true;
            flags |= LeadingSpace;
            continue;
        }
        if (c == '/') {
            const char* q = SkipSplices(p + 1);
            if (*q == '/') {
                p = SkipLineComment(q + 1);
                flags |= LeadingSpace;
                continue;
            }
            if (*q == '*') {
                p = SkipBlockComment(q + 1, p);
                flags |= LeadingSpace;
                continue;
            }
        } else if (c == '\\') {
            // A splice sets no LeadingSpace: a + before it and an x after it count as adjacent. A
            // lone backslash leaves the loop and becomes a token.
            const char* q = SkipSplices(p);
            if (q != p) {
                p = q;
                continue;
            }
        } else if (c == '\0' || Is(c, ClassIllegal)) {
            if (p >= FEnd)
                break;
            // Reported, then passed over like a blank.
            NoteIllegalCharacter(p);
            ++p;
            flags |= LeadingSpace;
            continue;
        }
        break;
    }
    FTokenStart = p;
    T.Ident = nullptr;
    T.Param = 0;
    // A newline is seen here just in a directive, since otherwise the loop has consumed it.
    // FAtLineStart is left alone, because no token has used it up yet.
    if (p >= FEnd || *p == '\n') {
        FPos = p;
        T.Kind = Tok::End;
        T.Text = {};
        T.Flags = flags;
        return;
    }
    if (FAtLineStart)
        flags |= StartOfLine;
    FAtLineStart = false;
    T.Flags = flags;
    T.Line = LineAt(p);

    const unsigned char c = *p;
    // Numbers go first because digits are also ClassIdent. A dot starts a number just when a digit
    // follows, so .5 is a number and ... is not.
    if (Is(c, ClassDigit) ||
        (c == '.' && Is(static_cast<unsigned char>(*SkipSplices(p + 1)), ClassDigit)))
        LexNumber(T, p);
    else if (Is(c, ClassIdent))
        LexIdentifier(T, p);
    else if (c == '"')
        LexQuoted(T, p, p, Tok::StringLit);
    else if (c == '\'')
        LexQuoted(T, p, p, Tok::CharLit);
    else
        LexPunctuator(T, p);
}

const char* Lexer::SkipBlockComment(const char* P, const char* Start) {
    for (;;) {
        const char* star = static_cast<const char*>(std::memchr(P, '*', FEnd - P));
        if (!star) {
            if (!FUnterminatedComment)
                FUnterminatedComment = LineAt(Start);
            return FEnd;
        }
        const char* q = SkipSplices(star + 1);
        if (*q == '/')
            return q + 1;
        P = star + 1;
    }
}

// Returns the newline itself and not the place after it, so that LexToken still sees the line end
// and can mark the next line or end the directive.
const char* Lexer::SkipLineComment(const char* P) {
    for (;;) {
        const char* nl = static_cast<const char*>(std::memchr(P, '\n', FEnd - P));
        if (!nl)
            return FEnd;
        // A backslash at the end continues the comment on the next line.
        const char* last = nl - 1;
        if (last >= P && *last == '\r')
            --last;
        if (last >= P && *last == '\\') {
            P = nl + 1;
            continue;
        }
        return nl;
    }
}

// P is at the opening quote. This follows the same steps as LexQuoted without making a token, so
// the two must change together.
const char* Lexer::SkipQuoted(const char* P) {
    const char quote = *P++;
    for (;;) {
        const char c = *P;
        if (c == quote)
            return P + 1;
        if (c == '\\') {
            const char* q = SkipSplices(P);
            if (q != P) {
                P = q;
                continue;
            }
            if (P + 1 >= FEnd)
                return FEnd;
            P += 2;
            continue;
        }
        if (c == '\n' || (c == '\0' && P >= FEnd))
            return P; // unterminated: the line ends it
        ++P;
    }
}

// P is at the quote of a raw string literal; returns the position after it,
// or null when the delimiter is malformed or the literal is not closed.
const char* Lexer::SkipRawString(const char* P) {
    // Splices are not undone here, as a raw literal is compared byte by byte. The loop may reach
    // 17 characters, which the test below rejects; a delimiter of 16 is still accepted.
    const char* delim = P + 1;
    const char* open = delim;
    while (open - delim <= 16 && *open && !std::strchr(" ()\\\t\v\f\r\n\"", *open))
        ++open;
    if (*open != '(' || open - delim > 16)
        return nullptr;
    const size_t length = open - delim;
    for (const char* q = open + 1;;) {
        const char* close = static_cast<const char*>(std::memchr(q, ')', FEnd - q));
        if (!close)
            return nullptr;
        // The length test keeps the comparison inside the text. For R"x(a)x" the length is 1, so
        // three characters must remain from the closing parenthesis on, and the result is three
        // past it.
        if (static_cast<size_t>(FEnd - close) > length + 1 &&
            std::memcmp(close + 1, delim, length) == 0 && close[1 + length] == '"')
            return close + 2 + length;
        q = close + 1;
    }
}

std::string_view Lexer::Slice(const char* Start, const char* End, bool Spliced) {
    if (!Spliced)
        return std::string_view(Start, End - Start);
    std::string clean;
    for (const char* p = Start; p < End;) {
        const char* q = SkipSplices(p);
        if (q != p) {
            p = q;
            continue;
        }
        clean += *p++;
    }
    return FArena.Store(clean);
}

void Lexer::LexIdentifier(Token& T, const char* P) {
    const char* start = P;
    bool spliced = false;
    for (;;) {
        while (Is(*P, ClassIdent))
            ++P;
        if (*P == '\\') {
            const char* q = SkipSplices(P);
            // The splice is taken just when the name goes on behind it; otherwise it is left for
            // the next token.
            if (q != P && Is(*q, ClassIdent)) {
                P = q;
                spliced = true;
                continue;
            }
        }
        break;
    }
    const std::string_view text = Slice(start, P, spliced);
    bool raw = false;
    // The longest prefix, u8R, has three characters, so longer names need no lookup. A raw form
    // before an apostrophe is no literal: R'a' gives the identifier R first.
    if ((*P == '"' || *P == '\'') && text.size() <= 3 && IsLiteralPrefix(text, FCPlusPlus, raw)) {
        if (!raw) {
            LexQuoted(T, start, P, *P == '"' ? Tok::StringLit : Tok::CharLit);
            return;
        }
        if (*P == '"') {
            // The text of a raw literal may run over several lines and keeps its
            // backslash-newlines. A malformed one is read as an ordinary string, which ends on its
            // line.
            if (const char* end = SkipRawString(P)) {
                T.Kind = Tok::StringLit;
                T.Text = std::string_view(start, end - start);
                FPos = end;
                return;
            }
            LexQuoted(T, start, P, Tok::StringLit);
            return;
        }
    }
    T.Kind = Tok::Identifier;
    T.Text = text;
    T.Ident = FIds.Intern(text);
    FPos = P;
}

// Takes the wide form the preprocessor uses, not a checked number: 1.2.3 is one token, and so is
// 0xe+1, because the e draws in the sign.
void Lexer::LexNumber(Token& T, const char* P) {
    const char* start = P;
    bool spliced = false;
    for (;;) {
        const unsigned char c = *P;
        if (Is(c, ClassIdent) || c == '.') {
            ++P;
            // An exponent sign belongs to the number: 1e+5, 0x1p-3.
            if (((c | 0x20) == 'e' || (c | 0x20) == 'p') && (*P == '+' || *P == '-'))
                ++P;
            continue;
        }
        // C++14 digit separators: 1'000'000.
        if (c == '\'' && FCPlusPlus && Is(P[1], ClassIdent)) {
            P += 2;
            continue;
        }
        if (c == '\\') {
            const char* q = SkipSplices(P);
            if (q != P && (Is(*q, ClassIdent) || *q == '.')) {
                P = q;
                spliced = true;
                continue;
            }
        }
        break;
    }
    T.Kind = Tok::Number;
    T.Text = Slice(start, P, spliced);
    FPos = P;
}

// Start is at the prefix, or at the quote when there is none. Kind turns into Tok::Other when no
// closing quote is found.
void Lexer::LexQuoted(Token& T, const char* Start, const char* Quote, Tok Kind) {
    const char quote = *Quote;
    const char* p = Quote + 1;
    bool spliced = false;
    for (;;) {
        const char c = *p;
        if (c == quote) {
            ++p;
            break;
        }
        if (c == '\\') {
            const char* q = SkipSplices(p);
            if (q != p) {
                p = q;
                spliced = true;
                continue;
            }
            if (p + 1 >= FEnd) {
                p = FEnd;
                Kind = Tok::Other;
                break;
            }
            p += 2;
            continue;
        }
        if (c == '\n' || (c == '\0' && p >= FEnd)) {
            Kind = Tok::Other; // no closing quote on the line
            break;
        }
        ++p;
    }
    const char* end = p;
    if (Kind == Tok::Other && end > Quote + 1 && end[-1] == '\r')
        --end;
    T.Kind = Kind;
    T.Text = Slice(Start, end, spliced);
    FPos = p;
}

// Takes the first spelling that matches. For <<x, <<= fails at x, then <:, <% and <= fail at the
// second character, and << matches. The text comes from the table, so it holds no splices and does
// not depend on the source buffer.
void Lexer::LexPunctuator(Token& T, const char* P) {
    for (const Punctuator* candidate : Index().ByFirst[static_cast<unsigned char>(*P)]) {
        const char* q = P + 1;
        size_t i = 1;
        for (; i < candidate->Text.size(); ++i, ++q) {
            q = SkipSplices(q);
            if (*q != candidate->Text[i])
                break;
        }
        if (i == candidate->Text.size()) {
            T.Kind = candidate->Kind;
            T.Text = candidate->Text;
            FPos = q;
            return;
        }
    }
    T.Kind = Tok::Other;
    T.Text = std::string_view(P, 1);
    FPos = P + 1;
}

// A trial LexToken skips blanks and comments and finds where the name would start. The characters
// are then scanned again from there, because <a.h> would otherwise be several tokens. A literal
// with a prefix is refused, as its first character is not the quote.
bool Lexer::LexHeaderName(Token& T) {
    const char* saved = FPos;
    LexToken(T, true);
    const char* start = FTokenStart;
    const char close = T.Kind == Tok::Less                         ? '>'
                       : T.Kind == Tok::StringLit && *start == '"' ? '"'
                                                                   : 0;
    if (close) {
        // Header names know no escapes: "C:\dir\x.h" is taken as written.
        for (const char* p = start + 1; p < FEnd && *p != '\n'; ++p) {
            if (*p == close) {
                T.Kind = Tok::HeaderName;
                T.Text = std::string_view(start, p + 1 - start);
                FPos = p + 1;
                return true;
            }
        }
    }
    // T keeps the trial token, so after false the caller has to lex again and not use T.
    FPos = saved;
    return false;
}

// Comments and literals are stepped over whole, so a newline inside a block comment or a raw
// string does not end the line.
const char* Lexer::FindLineEnd(const char* P) {
    for (;;) {
        const unsigned char c = *P;
        if (!Is(c, ClassLineStop)) {
            ++P;
            continue;
        }
        switch (c) {
        case '\n':
            return P;
        case '\0':
            if (P >= FEnd)
                return FEnd;
            ++P;
            break;
        case '\\': {
            const char* q = SkipSplices(P);
            P = q != P ? q : P + 1;
            break;
        }
        case '/': {
            const char* q = SkipSplices(P + 1);
            if (*q == '/')
                P = SkipLineComment(q + 1);
            else if (*q == '*')
                P = SkipBlockComment(q + 1, P);
            else
                ++P;
            break;
        }
        default: // a quote
            if (c == '"' && FCPlusPlus && P > FBegin && P[-1] == 'R') {
                const char* s = P - 1;
                // Walks back to the start of the word, because a prefix counts only as a whole: in
                // FOOR"x" the word is FOOR and the string is an ordinary one.
                while (s > FBegin && Is(s[-1], ClassIdent))
                    --s;
                bool raw = false;
                if (IsLiteralPrefix(std::string_view(s, P - s), true, raw) && raw) {
                    if (const char* end = SkipRawString(P)) {
                        P = end;
                        break;
                    }
                }
            }
            P = SkipQuoted(P);
            break;
        }
    }
}

void Lexer::SkipLine() {
    FPos = FindLineEnd(FPos);
    if (FPos < FEnd)
        ++FPos;
    FAtLineStart = true;
}

bool Lexer::SkipToDirective() {
    const char* p = FPos;
    for (;;) {
        // Blanks, splices and block comments may stand before the #. A line comment is left for
        // FindLineEnd, since nothing after it on the line can be a directive.
        for (;;) {
            const unsigned char c = *p;
            if (Is(c, ClassSpace)) {
                ++p;
                continue;
            }
            if (c == '\\') {
                const char* q = SkipSplices(p);
                if (q != p) {
                    p = q;
                    continue;
                }
            } else if (c == '/') {
                const char* q = SkipSplices(p + 1);
                if (*q == '*') {
                    p = SkipBlockComment(q + 1, p);
                    continue;
                }
            }
            break;
        }
        const char* hash = nullptr;
        if (*p == '#')
            hash = p + 1;
        else if (*p == '%' && *SkipSplices(p + 1) == ':')
            hash = SkipSplices(p + 1) + 1;
        if (hash) {
            // This makes TokenLine give the line of the #. Clearing FAtLineStart below keeps the
            // directive's name from being marked as the start of a line.
            FTokenStart = p;
            FPos = hash;
            FAtLineStart = false;
            return true;
        }
        p = FindLineEnd(p);
        if (p >= FEnd) {
            FPos = FTokenStart = FEnd;
            return false;
        }
        ++p;
    }
}

int Lexer::LineAt(const char* P) {
    if (P >= FCountedPos)
        FCountedLine += static_cast<int>(std::count(FCountedPos, P, '\n'));
    else
        FCountedLine -= static_cast<int>(std::count(P, FCountedPos, '\n'));
    FCountedPos = P;
    return FCountedLine;
}

} // namespace stage::pp
