/*
 * Assembles in one pass: AssembleSource cuts the source into lines, and each goes through
 * TokenizeLine to Assembler, whose Statement peels off labels and hands the rest to a segment or
 * directive handler. Data bytes collect in the open segment, and a label is that segment's index
 * with its size so far. A handler reports a mistake by throwing LineError, which Line records
 * before going on with the next line, so one run can list many errors. PUBLIC names wait until
 * Finish, because their labels may come later. FLine is the line that Error reports, so it must be
 * set first.
 */
#include "AsmAssembler.h"

#include "AsmDialect.h"
#include "AsmLineTokens.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace stage::tasm {
namespace {

namespace dialect = asmdialect;

// Ignores case, for keywords and attributes; symbol and segment names are compared exactly. The
// casts matter because tolower is undefined for negative char values.
bool SameWord(const std::string& Word, const char* Keyword) {
    const size_t length = std::char_traits<char>::length(Keyword);
    if (Word.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(Word[i])) !=
            std::tolower(static_cast<unsigned char>(Keyword[i])))
            return false;
    return true;
}

// Gives 0 to 15 for a hexadecimal digit of either case and -1 for anything else; the caller still
// has to compare it with its base.
int DigitValue(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    const int lower = std::tolower(static_cast<unsigned char>(C));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// 0x-prefixed or h-suffixed hexadecimal, otherwise decimal.
std::optional<uint64_t> ParseNumber(const std::string& Text) {
    std::string digits = Text;
    unsigned base = 10;
    // A bare "0x" does not get in here; it is read as decimal and fails at the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
        base = 16;
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H') &&
               DigitValue(digits[0]) >= 0 && DigitValue(digits[0]) < 10) {
        // The suffix counts only behind a leading decimal digit: 0FFh is 255, while FFh stays
        // decimal and fails at its F.
        digits.pop_back();
        base = 16;
    }
    if (digits.empty() || digits.size() > 16) // 16 digits cannot overflow 64 bits
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        const int digit = DigitValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base)
            return std::nullopt;
        // For 1Fh: 0 * 16 + 1 = 1, then 1 * 16 + 15 = 31.
        value = value * base + digit;
    }
    return value;
}

// Ends the handling of the current line with an error message.
struct LineError {
    std::string Text;
};

// The tokens of one statement, read from the front.
class Operands {
public:
    // Keeps a reference to Tokens, so the vector must outlive this object.
    Operands(const std::vector<Token>& Tokens, size_t Start) : FTokens(Tokens), FPos(Start) {}

    bool AtEnd() const { return FPos >= FTokens.size(); }

    bool NextIs(TokenKind Kind) const { return !AtEnd() && FTokens[FPos].Kind == Kind; }

    void SkipComma() {
        if (NextIs(TokenKind::Comma))
            ++FPos;
    }

    // Moves on only when the kind matches. The result refers into the caller's token vector.
    const Token& Take(TokenKind Kind, const char* Expected) {
        if (!NextIs(Kind))
            throw LineError{std::string(Expected) + " expected"};
        return FTokens[FPos++];
    }

    // The limit counts the bytes of the content, with doubled quotes already made single. The
    // message names 255, so a caller with another limit needs another text.
    std::string String(size_t Limit = std::string::npos) {
        const std::string text = Take(TokenKind::String, "Quoted text").Text;
        if (Limit != std::string::npos && text.size() > Limit)
            throw LineError{"Text longer than 255 bytes"};
        return text;
    }

    // Largest is itself allowed. Callers cast the result to a narrower type and rely on this check
    // to lose no bits.
    uint64_t Number(uint64_t Largest) {
        const std::string word = Take(TokenKind::Word, "Number").Text;
        const auto value = ParseNumber(word);
        if (!value)
            throw LineError{"Number expected: " + word};
        if (*value > Largest)
            throw LineError{"Value out of range: " + word};
        return *value;
    }

    // Both spellings yield the bare text, so a quoted name and the same name unquoted mean one
    // symbol; they differ in the rule that the name must pass.
    std::string Symbol() {
        if (NextIs(TokenKind::String))
            return QuotedSymbol(FTokens[FPos++].Text);
        const std::string word = Take(TokenKind::Word, "Symbol").Text;
        if (!dialect::IsSymbolName(word))
            throw LineError{"Invalid symbol name: " + word};
        return word;
    }

    static std::string QuotedSymbol(const std::string& Text) {
        if (!dialect::IsQuotedSymbol(Text))
            throw LineError{"Invalid symbol name: \"" + Text + "\""};
        return Text;
    }

    // A list of items separated by commas.
    template <typename ReadItem> void List(ReadItem Read) {
        // Read runs once before the first comma test and again behind each comma, so an empty list
        // or a trailing comma fails inside Read with its "expected" message.
        do
            Read();
        while (NextIs(TokenKind::Comma) && (++FPos, true));
    }

    void Finish() {
        if (!AtEnd())
            throw LineError{"Extra characters on line"};
    }

private:
    const std::vector<Token>& FTokens;
    size_t FPos;
};

// Segment is an index into the module's segments, Offset a byte position in that segment's data.
struct Label {
    size_t Segment = 0;
    uint32_t Offset = 0;
};

// Keeps the line, since the name is looked up only after the last line and an error must still
// point at its declaration.
struct PublicDeclaration {
    std::string Name;
    int Line = 0;
};

// Expects Line for the source lines in order until it returns false, then Finish once.
class Assembler {
public:
    explicit Assembler(const std::string& DefaultModuleName) {
        FResult.Module.Name = DefaultModuleName;
    }

    // False once END has been read.
    bool Line(int Number, const std::string& Text) {
        FLine = Number;
        std::vector<Token> tokens;
        std::string error;
        if (!TokenizeLine(Text, tokens, error))
            Error(error);
        else {
            try {
                // A throw skips the rest of this line but undoes nothing: a label defined before
                // the faulty part stays defined, which spares later lines follow-up errors.
                Statement(tokens, 0);
            } catch (const LineError& Failure) {
                Error(Failure.Text);
            }
        }
        return !FEnded;
    }

    // Moves the result out, so the object is used up afterwards.
    AsmResult Finish(int LastLine) {
        if (!FEnded) {
            // An empty source has a last line of 0, but error lines start at 1.
            FLine = std::max(LastLine, 1);
            Error("Unexpected end of file encountered");
        }
        ResolvePublics();
        // Errors from ResolvePublics carry the lines of their declarations and come after those
        // found while reading. A stable sort puts them in place and keeps the order of several
        // errors on one line.
        std::stable_sort(FResult.Errors.begin(), FResult.Errors.end(),
                         [](const AsmError& A, const AsmError& B) { return A.Line < B.Line; });
        return std::move(FResult);
    }

private:
    void Error(const std::string& Text) { FResult.Errors.push_back({FLine, Text}); }

    // The reference points into the vector of segments and must not be kept across BeginSegment,
    // which may move them.
    omf::Segment& OpenSegment() {
        if (!FOpenSegment)
            throw LineError{"Code or data outside a segment"};
        return FResult.Module.Segments[*FOpenSegment];
    }

    // Calls itself for the text behind a label, so a line "a: b:" with data behind it gives a and
    // b the same offset, that of the first new byte.
    void Statement(const std::vector<Token>& Tokens, size_t Start) {
        Operands operands(Tokens, Start);
        if (operands.AtEnd())
            return;
        const Token& first = Tokens[Start];
        const bool label = Start + 1 < Tokens.size() && Tokens[Start + 1].Kind == TokenKind::Colon;
        // A quoted text can start a statement only as a label; otherwise the next check rejects
        // it.
        if (first.Kind == TokenKind::String && label) {
            DefineLabel(Operands::QuotedSymbol(first.Text));
            Statement(Tokens, Start + 2);
            return;
        }
        if (first.Kind != TokenKind::Word)
            throw LineError{"Syntax error"};
        // Segment lines have the name first and the keyword second, so the second word is tested
        // before the first is taken for a directive.
        const bool secondIsWord =
            Start + 1 < Tokens.size() && Tokens[Start + 1].Kind == TokenKind::Word;
        if (label) {
            if (!dialect::IsSymbolName(first.Text))
                throw LineError{"Invalid symbol name: " + first.Text};
            DefineLabel(first.Text);
            Statement(Tokens, Start + 2);
        } else if (secondIsWord && SameWord(Tokens[Start + 1].Text, dialect::Segment)) {
            Operands attributes(Tokens, Start + 2);
            BeginSegment(first.Text, attributes);
        } else if (secondIsWord && SameWord(Tokens[Start + 1].Text, dialect::SegmentEnd)) {
            // Checked before EndSegment, so a line with extra text leaves the segment open.
            Operands(Tokens, Start + 2).Finish();
            EndSegment(first.Text);
        } else {
            Operands rest(Tokens, Start + 1);
            Directive(first.Text, rest);
            // The directive has already taken effect here. Extra text behind END is an error, yet
            // reading still stops.
            rest.Finish();
        }
    }

    void Directive(const std::string& Keyword, Operands& Rest) {
        omf::ObjectModule& module = FResult.Module;
        if (SameWord(Keyword, dialect::Model)) {
            const std::string model = Rest.Take(TokenKind::Word, "Memory model").Text;
            if (!SameWord(model, dialect::FlatModel))
                throw LineError{"Only the flat model is supported: " + model};
        } else if (SameWord(Keyword, dialect::ModuleName)) {
            // A flag is needed because Name already holds the default and cannot show whether a
            // directive set it.
            if (FNamed)
                throw LineError{"Module name already given"};
            module.Name = Rest.String(255);
            FNamed = true;
        } else if (SameWord(Keyword, dialect::Translator)) {
            if (!module.Translator.empty())
                throw LineError{"Translator already given"};
            module.Translator = Rest.String();
        } else if (SameWord(Keyword, dialect::Dependency)) {
            omf::Dependency dependency;
            dependency.File = Rest.String(255);
            Rest.SkipComma();
            dependency.DosDateTime = static_cast<uint32_t>(Rest.Number(0xFFFFFFFF));
            module.Dependencies.push_back(dependency);
        } else if (SameWord(Keyword, dialect::Public)) {
            // Only notes the names; ResolvePublics looks them up, so a label may follow its
            // declaration.
            Rest.List([&] { FPublics.push_back({Rest.Symbol(), FLine}); });
        } else if (SameWord(Keyword, dialect::DefineBytes)) {
            // Gathered apart from the segment, so a bad value anywhere in the list adds none of
            // its bytes.
            std::vector<uint8_t> bytes;
            Rest.List([&] { bytes.push_back(static_cast<uint8_t>(Rest.Number(0xFF))); });
            auto& data = OpenSegment().Data;
            data.insert(data.end(), bytes.begin(), bytes.end());
        } else if (SameWord(Keyword, dialect::End)) {
            // Recorded rather than thrown, so that FEnded is still set below.
            if (FOpenSegment)
                Error("Segment not closed at END: " + module.Segments[*FOpenSegment].Name);
            FEnded = true;
        } else {
            throw LineError{"Unknown directive: " + Keyword};
        }
    }

    void DefineLabel(const std::string& Name) {
        // The size so far is the offset of the next byte: after three bytes a label gets 3. Names
        // share one map, so two segments cannot define the same label.
        const auto& data = OpenSegment().Data;
        if (!FLabels.emplace(Name, Label{*FOpenSegment, static_cast<uint32_t>(data.size())}).second)
            throw LineError{"Symbol already defined: " + Name};
    }

    void BeginSegment(const std::string& Name, Operands& Attributes) {
        if (!dialect::IsSymbolName(Name))
            throw LineError{"Invalid symbol name: " + Name};
        if (FOpenSegment)
            throw LineError{"Segment already open: " + FResult.Module.Segments[*FOpenSegment].Name};
        auto& segments = FResult.Module.Segments;
        // A closed segment cannot be opened again; its name stays taken for the whole source.
        if (std::any_of(segments.begin(), segments.end(),
                        [&](const omf::Segment& Segment) { return Segment.Name == Name; }))
            throw LineError{"Segment already defined: " + Name};
        omf::Segment segment;
        segment.Name = Name;
        // Attributes may come in any order, and a later one replaces an earlier one of its kind.
        // Use32 is accepted without changing the segment.
        while (!Attributes.AtEnd()) {
            if (Attributes.NextIs(TokenKind::String)) {
                segment.ClassName = Attributes.String(255);
                continue;
            }
            const std::string word = Attributes.Take(TokenKind::Word, "Segment attribute").Text;
            if (SameWord(word, dialect::PublicCombine))
                segment.Public = true;
            else if (SameWord(word, dialect::PrivateCombine))
                segment.Public = false;
            else if (!SameWord(word, dialect::Use32) && !SetAlignment(segment, word))
                throw LineError{"Unknown segment attribute: " + word};
        }
        // Added only after its attributes are read, so a bad attribute leaves no segment open, and
        // labels and data meant for it are then reported as outside one.
        segments.push_back(segment);
        FOpenSegment = segments.size() - 1;
    }

    // The index of a word in AlignWords becomes the enum value, so the table must keep the order
    // of omf::SegmentAlign. Entry 0 is not tried.
    static bool SetAlignment(omf::Segment& Segment, const std::string& Word) {
        for (int align = 1; align < static_cast<int>(std::size(dialect::AlignWords)); ++align) {
            if (SameWord(Word, dialect::AlignWords[align])) {
                Segment.Align = static_cast<omf::SegmentAlign>(align);
                return true;
            }
        }
        return false;
    }

    // The name must match the opening one in case too; on a mismatch the segment stays open.
    void EndSegment(const std::string& Name) {
        if (!FOpenSegment || FResult.Module.Segments[*FOpenSegment].Name != Name)
            throw LineError{"ENDS without matching SEGMENT: " + Name};
        FOpenSegment.reset();
    }

    // Fills the module's publics in the order of their declarations, leaving out repeated and
    // undefined names.
    void ResolvePublics() {
        std::map<std::string, int> declared;
        for (const auto& declaration : FPublics) {
            FLine = declaration.Line;
            if (!declared.emplace(declaration.Name, declaration.Line).second) {
                Error("Symbol already declared PUBLIC: " + declaration.Name);
                continue;
            }
            const auto label = FLabels.find(declaration.Name);
            if (label == FLabels.end()) {
                Error("Undefined symbol: " + declaration.Name);
                continue;
            }
            FResult.Module.Publics.push_back(
                {declaration.Name, label->second.Segment, label->second.Offset});
        }
    }

    AsmResult FResult;
    int FLine = 0;
    bool FNamed = false;
    bool FEnded = false;
    // An index rather than a pointer, because adding a segment may move the others; empty between
    // segments.
    std::optional<size_t> FOpenSegment;
    std::map<std::string, Label> FLabels;
    std::vector<PublicDeclaration> FPublics;
};

} // namespace

AsmResult AssembleSource(const std::string& Source, const std::string& DefaultModuleName) {
    Assembler assembler(DefaultModuleName);
    int line = 0;
    for (size_t start = 0; start < Source.size();) {
        size_t end = Source.find('\n', start);
        if (end == std::string::npos)
            end = Source.size();
        if (!assembler.Line(++line, Source.substr(start, end - start)))
            break; // the text behind END is not read
        // For "a\nb", start goes 0, 2, 4 and passes the size of 3. A newline at the very end
        // therefore adds no empty line.
        start = end + 1;
    }
    return assembler.Finish(line);
}

} // namespace stage::tasm
