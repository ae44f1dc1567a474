/*
 * Scans preprocessed text in one pass for functions with a body at file scope and for brackets
 * without a partner. Lexer cuts the text into tokens and tracks file and line; DefinitionScanner
 * takes each token through Step, Structure and Remember. That order matters: Step must judge a
 * bracket by the nesting before it and by the token in front of it, which Structure and Remember
 * then update. Tokens are views into the scanned text, while the result holds its own copies of
 * names and positions and so outlives it.
 */
#include "Scanner.h"

#include "RuntimeBytes.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace stage {
namespace {

enum class TokenKind { End, Identifier, Literal, Number, Punctuator };

struct Token {
    TokenKind Kind = TokenKind::End;
    std::string_view Text;
    int Line = 0;
};

// Bytes from 0x80 up count as letters, so a UTF-8 name stays one token. The casts keep negative
// char values out of std::isalpha, where they are undefined.
bool IsIdentifierStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool IsIdentifierChar(char c) {
    return IsIdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

// Tokens of preprocessed text, with comments, blanks and directive lines
// skipped and line markers applied.
class Lexer {
public:
    explicit Lexer(std::string_view Text) : FText(Text) {}

    Token Next() {
        while (FPos < FText.size()) {
            char c = FText[FPos];
            if (c == '\n') {
                ++FLine;
                ++FPos;
                FLineStart = true;
            } else if (static_cast<unsigned char>(c) <= ' ') {
                // FLineStart survives blanks and comments, so an indented "#" still opens a
                // directive, while one after a token on the same line does not.
                ++FPos;
            } else if (c == '#' && FLineStart) {
                Directive();
            } else if (c == '/' && Peek(1) == '/') {
                SkipToLineEnd();
            } else if (c == '/' && Peek(1) == '*') {
                BlockComment();
            } else {
                FLineStart = false;
                return Lex();
            }
        }
        return Token{TokenKind::End, {}, FLine};
    }

    const std::string& File() const { return FFile; }

private:
    char Peek(size_t Ahead) const {
        return FPos + Ahead < FText.size() ? FText[FPos + Ahead] : '\0';
    }

    void SkipToLineEnd() {
        while (FPos < FText.size() && FText[FPos] != '\n')
            ++FPos;
    }

    void SkipBlanks() {
        while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t'))
            ++FPos;
    }

    void BlockComment() {
        size_t end = FText.find("*/", FPos + 2);
        end = end == std::string_view::npos ? FText.size() : end + 2;
        for (size_t i = FPos; i < end; ++i)
            FLine += FText[i] == '\n';
        FPos = end;
    }

    // "#line N "file"" and "# N "file"" give the next line the number N.
    void Directive() {
        ++FPos;
        SkipBlanks();
        if (FText.substr(FPos, 4) == "line") {
            FPos += 4;
            SkipBlanks();
        }
        if (std::isdigit(static_cast<unsigned char>(Peek(0)))) {
            int line = std::atoi(FText.data() + FPos);
            while (std::isdigit(static_cast<unsigned char>(Peek(0))))
                ++FPos;
            SkipBlanks();
            if (Peek(0) == '"')
                FFile = MarkerFileName();
            FLine = line - 1;
        }
        SkipToLineEnd();
    }

    std::string MarkerFileName() {
        std::string name;
        for (++FPos; FPos < FText.size() && FText[FPos] != '"' && FText[FPos] != '\n'; ++FPos) {
            if (FText[FPos] == '\\' && (Peek(1) == '\\' || Peek(1) == '"'))
                ++FPos;
            name.push_back(FText[FPos]);
        }
        return name;
    }

    Token Make(TokenKind Kind, size_t Start) const {
        return Token{Kind, FText.substr(Start, FPos - Start), FLine};
    }

    Token Lex() {
        size_t start = FPos;
        char c = FText[FPos];
        if (IsIdentifierStart(c)) {
            while (FPos < FText.size() && IsIdentifierChar(FText[FPos]))
                ++FPos;
            std::string_view word = FText.substr(start, FPos - start);
            // The raw prefixes R, LR, uR, UR and u8R all end in R and have at most three
            // characters. This test must come before the one for plain literals, since a quote or
            // backslash inside a raw string neither ends nor escapes anything.
            if (Peek(0) == '"' && !word.empty() && word.back() == 'R' && word.size() <= 3) {
                RawString();
                return Make(TokenKind::Literal, start);
            }
            if (Peek(0) == '"' || Peek(0) == '\'') {
                Quoted(Peek(0));
                return Make(TokenKind::Literal, start);
            }
            return Make(TokenKind::Identifier, start);
        }
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && std::isdigit(static_cast<unsigned char>(Peek(1))))) {
            Number();
            return Make(TokenKind::Number, start);
        }
        if (c == '"' || c == '\'') {
            Quoted(c);
            return Make(TokenKind::Literal, start);
        }
        // Only "::" and "->" are joined, because Step must tell them from ":" and "-". Other
        // operators come as single characters, "&&" as two "&".
        bool pair = (c == ':' && Peek(1) == ':') || (c == '-' && Peek(1) == '>');
        FPos += pair ? 2 : 1;
        return Make(TokenKind::Punctuator, start);
    }

    void Number() {
        while (FPos < FText.size()) {
            char c = FText[FPos];
            // A sign belongs to the number only behind an exponent letter, so "1e+5" is one token
            // and "1+5" three. Accepting "'" keeps digit separators from opening a character
            // literal.
            bool exponentSign = (c == '+' || c == '-') && FPos > 0 &&
                                std::strchr("eEpP", FText[FPos - 1]) != nullptr;
            if (!IsIdentifierChar(c) && c != '.' && c != '\'' && !exponentSign)
                break;
            ++FPos;
        }
    }

    // A literal runs to its closing quote; a line end ends an unclosed one.
    void Quoted(char Quote) {
        for (++FPos; FPos < FText.size() && FText[FPos] != '\n'; ++FPos) {
            if (FText[FPos] == '\\')
                ++FPos;
            else if (FText[FPos] == Quote) {
                ++FPos;
                return;
            }
        }
    }

    void RawString() {
        size_t open = FText.find('(', FPos);
        if (open == std::string_view::npos) {
            Quoted('"');
            return;
        }
        // The delimiter between the quote and "(" is part of the end mark: for R"x(a)x" it is x,
        // and the search is for )x".
        std::string closing = ")" + std::string(FText.substr(FPos + 1, open - FPos - 1)) + "\"";
        size_t end = FText.find(closing, open);
        end = end == std::string_view::npos ? FText.size() : end + closing.size();
        for (size_t i = FPos; i < end; ++i)
            FLine += FText[i] == '\n';
        FPos = end;
    }

    std::string_view FText;
    size_t FPos = 0;
    int FLine = 1;
    bool FLineStart = true;
    std::string FFile;
};

bool Is(const Token& T, std::string_view Text) {
    return T.Text == Text;
}

// Identifiers that may stand before "(" without naming a function.
bool IsNotAFunctionName(std::string_view Word) {
    // Compared through SameBytes, so the answer rests on the back end's memcmp. The array size
    // must match the list, since spare entries would be empty words.
    static constexpr std::array<std::string_view, 22> words = {
        "if",       "while",      "for",        "switch",        "return",
        "sizeof",   "catch",      "decltype",   "alignof",       "alignas",
        "typeof",   "__typeof__", "__declspec", "__attribute__", "_Pragma",
        "__pragma", "throw",      "noexcept",   "static_assert", "_Static_assert",
        "operator", "asm"};
    for (auto w : words)
        if (SameBytes(w, Word, CompareSite::RegisterPush))
            return true;
    return false;
}

// Words that may stand between a parameter list and the body.
bool IsFunctionSuffix(std::string_view Word) {
    static constexpr std::array<std::string_view, 8> words = {
        "const", "volatile", "noexcept", "override", "final", "throw", "__attribute__", "try"};
    for (auto w : words)
        if (SameBytes(w, Word, CompareSite::RegisterPush))
            return true;
    return false;
}

class DefinitionScanner {
public:
    // Good for one text per object: the result is moved out and the nesting is not reset.
    ScanResult Scan(std::string_view Text) {
        Lexer lexer(Text);
        for (Token token = lexer.Next(); token.Kind != TokenKind::End; token = lexer.Next()) {
            FFile = &lexer.File();
            Step(token);
            Structure(token);
            Remember(token);
        }
        // The front entry is the earliest bracket still open; it alone is reported, however many
        // are.
        if (!FBraces.empty())
            FResult.Problems.push_back({ScanProblemKind::UnclosedBrace, FBraces.front().Where});
        if (!FParens.empty())
            FResult.Problems.push_back({ScanProblemKind::UnclosedParenthesis, FParens.front()});
        return std::move(FResult);
    }

private:
    enum class State { Idle, Parameters, AfterParameters, SuffixParentheses, InitList, Trailing };

    struct Brace {
        bool Transparent;
        SourcePosition Where;
    };

    SourcePosition Here(const Token& T) const { return {*FFile, T.Line}; }
    bool AtFileScope() const { return FDepth == 0 && FParens.empty(); }

    // The candidate's state machine, fed before the structure sees the token.
    void Step(const Token& T) {
        switch (FState) {
        case State::Idle:
            if (Is(T, "(") && AtFileScope() && Back(0).Kind == TokenKind::Identifier &&
                !IsNotAFunctionName(Back(0).Text)) {
                // The name is taken now, while Back(0) is still the identifier: "int Shape::Area("
                // stores Shape::Area. The position is that of the name, not of "(".
                FCandidate = QualifiedName();
                FCandidatePosition = Here(Back(0));
                FState = State::Parameters;
            }
            break;
        case State::Parameters:
            // Structure has not popped yet, so the list's own "(" is still on the stack and a size
            // of 1 marks its partner. In "f(int (*g)(int))" the inner ")" come at size 2 and are
            // passed over.
            if (Is(T, ")") && FParens.size() == 1)
                FState = State::AfterParameters;
            break;
        case State::AfterParameters:
            if (Is(T, "{")) {
                FResult.Definitions.push_back({FCandidate, FCandidatePosition});
                FState = State::Idle;
            } else if (Is(T, "("))
                FState = State::SuffixParentheses;
            else if (Is(T, ":"))
                FState = State::InitList;
            else if (Is(T, "->"))
                FState = State::Trailing;
            else if (!Is(T, "&") &&
                     !(T.Kind == TokenKind::Identifier && IsFunctionSuffix(T.Text))) {
                // Any other token, such as ";", "=" or the first word of the next declaration,
                // shows that no body follows: "int f();" is dropped here.
                FState = State::Idle;
                Step(T);
            }
            break;
        case State::SuffixParentheses:
            if (Is(T, ")") && FParens.size() == 1)
                FState = State::AfterParameters;
            break;
        case State::InitList:
        case State::Trailing:
            // The body is the first "{" back at file scope that does not
            // initialise a member ("m{1}").
            if (Is(T, "{") && AtFileScope() &&
                (FState == State::Trailing || Is(Back(0), ")") || Is(Back(0), "}"))) {
                // In "S() : m{1}, n(2) {" the first brace follows m and is passed over; the last
                // follows ")" and is the body. After "->" the first "{" at file scope counts,
                // whatever precedes it.
                FResult.Definitions.push_back({FCandidate, FCandidatePosition});
                FState = State::Idle;
            } else if (Is(T, ";") && AtFileScope())
                FState = State::Idle;
            break;
        }
    }

    // Pairs braces and parentheses; namespace and extern "C" blocks leave the
    // depth at file scope.
    void Structure(const Token& T) {
        // The flag lasts through the name, as in "namespace a::b {", and falls at the ";" of
        // "using namespace std;" or the "=" of an alias, so a later brace is not taken for a
        // namespace's.
        if (T.Kind == TokenKind::Identifier && Is(T, "namespace"))
            FNamespacePending = true;
        else if (FNamespacePending && !Is(T, "{") && !Is(T, "::") &&
                 T.Kind != TokenKind::Identifier)
            FNamespacePending = false;
        // Computed now but stored at the end, so FExternPending covers just the token after the
        // literal: the brace of extern "C" { is transparent, the body in extern "C" int f() { is
        // not.
        bool externBlock = T.Kind == TokenKind::Literal && Is(Back(0), "extern");
        if (Is(T, "(")) {
            FParens.push_back(Here(T));
        } else if (Is(T, ")")) {
            if (FParens.empty())
                FResult.Problems.push_back({ScanProblemKind::StrayParenthesis, Here(T)});
            else
                FParens.pop_back();
        } else if (Is(T, "{")) {
            bool transparent = (FNamespacePending || FExternPending) && FParens.empty();
            FBraces.push_back({transparent, Here(T)});
            FDepth += transparent ? 0 : 1;
            FNamespacePending = false;
        } else if (Is(T, "}")) {
            if (FBraces.empty()) {
                FResult.Problems.push_back({ScanProblemKind::StrayBrace, Here(T)});
            } else {
                // A brace remembers whether it was counted, so closing undoes exactly what opening
                // did. Class bodies do count, which keeps functions defined inside a class out of
                // the result.
                FDepth -= FBraces.back().Transparent ? 0 : 1;
                FBraces.pop_back();
            }
        }
        FExternPending = externBlock;
    }

    void Remember(const Token& T) { FRecent[FRecentNext++ % FRecent.size()] = T; }

    // The token Steps back from the last one remembered.
    const Token& Back(size_t Steps) const {
        // Steps before the first token or beyond the ring yield an empty End token, so callers
        // need no check of their own.
        static const Token none;
        if (Steps >= FRecentNext || Steps >= FRecent.size())
            return none;
        return FRecent[(FRecentNext - 1 - Steps) % FRecent.size()];
    }

    // The identifier before "(" with the qualifiers written in front of it:
    // "Shape::Area", "Shape::~Shape".
    std::string QualifiedName() const {
        std::string name(Back(0).Text);
        size_t at = 1;
        if (Is(Back(at), "~")) {
            name.insert(0, "~");
            ++at;
        }
        // Walks back in pairs of "::" and identifier. For "a::b::f" it reads b, then a, putting
        // each in front; the ring of 16 tokens limits it to seven qualifiers.
        while (Is(Back(at), "::") && Back(at + 1).Kind == TokenKind::Identifier) {
            name.insert(0, std::string(Back(at + 1).Text) + "::");
            at += 2;
        }
        return name;
    }

    ScanResult FResult;
    const std::string* FFile = nullptr;
    State FState = State::Idle;
    std::string FCandidate;
    SourcePosition FCandidatePosition;
    std::vector<Brace> FBraces;
    std::vector<SourcePosition> FParens;
    int FDepth = 0;
    bool FNamespacePending = false;
    bool FExternPending = false;
    std::array<Token, 16> FRecent{};
    size_t FRecentNext = 0;
};

} // namespace

ScanResult ScanDefinitions(std::string_view Text) {
    return DefinitionScanner().Scan(Text);
}

} // namespace stage
