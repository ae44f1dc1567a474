/*
 * Turns an object module into assembler source held in one string: header directives, the PUBLIC
 * lines, a block per segment and the closing directive. The helpers append to the same output, and
 * the order of the calls matters: WritePublics checks that the publics lie inside their segments,
 * and WriteSegment then cuts the segment data at those offsets without checking again. Names and
 * texts are checked as they are written. A bad one throws std::invalid_argument, so the caller
 * gets a complete source or none.
 */
#include "AsmWriter.h"

#include "AsmDialect.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace stage {
namespace {

namespace dialect = asmdialect;

constexpr size_t BytesPerLine = 16;

// Names that OMF records carry with a length byte are limited to 255 bytes.
constexpr size_t NoLimit = std::string::npos;
constexpr size_t CountedLimit = 255;

std::string Quoted(const std::string& Text, char Quote, const char* What, size_t Limit) {
    std::string quoted;
    if (!dialect::QuoteText(Text, Quote, quoted))
        throw std::invalid_argument(std::string(What) + " holds a line break or a zero byte");
    // The limit counts the bytes of the text itself; the quotes put around it do not use it up.
    if (Limit != NoLimit && Text.size() > Limit)
        throw std::invalid_argument(std::string(What) + " is longer than 255 bytes");
    return quoted;
}

std::string Symbol(const std::string& Name, const char* What) {
    if (!dialect::IsSymbolName(Name))
        throw std::invalid_argument(std::string(What) + " is no symbol name: " + Name);
    return Name;
}

// Plain where the name is a symbol of the dialect, else as a string.
std::string PublicSymbol(const std::string& Name) {
    if (dialect::IsSymbolName(Name))
        return Name;
    if (!dialect::IsQuotedSymbol(Name))
        throw std::invalid_argument("a public symbol cannot be written: " + Name);
    std::string quoted;
    // The result is not tested here because names that IsQuotedSymbol rejects have already thrown.
    dialect::QuoteText(Name, '"', quoted);
    return quoted;
}

// Directive lines are indented by a tab; labels and segment names start the line.
void Directive(std::string& Out, const char* Keyword, const std::string& Operands) {
    Out += "\t";
    Out += Keyword;
    if (!Operands.empty())
        Out += "\t" + Operands;
    Out += "\n";
}

void WriteHeader(std::string& Out, const omf::ObjectModule& Module) {
    Directive(Out, dialect::Model, dialect::FlatModel);
    Directive(Out, dialect::ModuleName, Quoted(Module.Name, '"', "the module name", CountedLimit));
    // An empty translator gives no directive. Its text is stored without a length byte, hence
    // NoLimit.
    if (!Module.Translator.empty())
        Directive(Out, dialect::Translator,
                  Quoted(Module.Translator, '"', "the translator", NoLimit));
    for (const auto& dependency : Module.Dependencies)
        Directive(Out, dialect::Dependency,
                  Quoted(dependency.File, '"', "a dependency name", CountedLimit) + ", " +
                      dialect::HexNumber(dependency.DosDateTime));
}

// All PUBLIC lines come first, in the module's order, which is the order the
// assembler gives the symbols again.
void WritePublics(std::string& Out, const omf::ObjectModule& Module) {
    std::set<std::string> seen;
    for (const auto& symbol : Module.Publics) {
        if (!seen.insert(symbol.Name).second)
            throw std::invalid_argument("public symbol given twice: " + symbol.Name);
        // An offset equal to the size of the data is allowed and labels the end of the segment. A
        // larger one would make WriteSegment read past the data.
        if (symbol.Segment >= Module.Segments.size() ||
            symbol.Offset > Module.Segments[symbol.Segment].Data.size())
            throw std::invalid_argument("public symbol outside its segment: " + symbol.Name);
        Directive(Out, dialect::Public, PublicSymbol(symbol.Name));
    }
}

std::string SegmentLine(const omf::Segment& Segment) {
    std::string line = Symbol(Segment.Name, "a segment name") + "\t" + dialect::Segment + "\t";
    // The enumerator's value is the index into AlignWords, so the two must keep the same order.
    line += dialect::AlignWords[static_cast<int>(Segment.Align)];
    line += std::string(" ") + (Segment.Public ? dialect::PublicCombine : dialect::PrivateCombine);
    line += std::string(" ") + dialect::Use32;
    if (!Segment.ClassName.empty())
        line += " " + Quoted(Segment.ClassName, '\'', "a class name", CountedLimit);
    return line + "\n";
}

// Writes the bytes from From up to but not including To. Lines are counted from From, not from the
// start of the segment: 4 to 24 gives one line of 16 bytes and one of 4. An empty range writes
// nothing.
void WriteBytes(std::string& Out, const std::vector<uint8_t>& Data, size_t From, size_t To) {
    for (size_t line = From; line < To; line += BytesPerLine) {
        std::string operands;
        for (size_t i = line; i < std::min(To, line + BytesPerLine); ++i)
            operands += (i == line ? "" : ", ") + dialect::HexNumber(Data[i]);
        Directive(Out, dialect::DefineBytes, operands);
    }
}

void WriteSegment(std::string& Out, const omf::ObjectModule& Module, size_t Index) {
    const omf::Segment& segment = Module.Segments[Index];
    std::vector<std::pair<uint32_t, std::string>> labels;
    for (const auto& symbol : Module.Publics)
        if (symbol.Segment == Index)
            labels.emplace_back(symbol.Offset, symbol.Name);
    // Labels must ascend because the bytes are written in one forward pass. The stable sort keeps
    // publics that share an offset in module order.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });

    Out += SegmentLine(segment);
    size_t written = 0;
    // With labels at 0 and 4 in 20 bytes of data, this writes the first label, bytes 0 to 3, the
    // second label, and the call after the loop writes bytes 4 to 19. Labels at one offset follow
    // each other with no bytes between.
    for (const auto& [offset, name] : labels) {
        WriteBytes(Out, segment.Data, written, offset);
        written = offset;
        Out += PublicSymbol(name) + ":\n";
    }
    WriteBytes(Out, segment.Data, written, segment.Data.size());
    // The name needs no second check, since SegmentLine has passed it through Symbol.
    Out += segment.Name + "\t" + dialect::SegmentEnd + "\n";
}

} // namespace

std::string WriteAsmSource(const omf::ObjectModule& Module) {
    std::string out;
    WriteHeader(out, Module);
    WritePublics(out, Module);
    std::set<std::string> segments;
    for (size_t index = 0; index < Module.Segments.size(); ++index) {
        if (!segments.insert(Module.Segments[index].Name).second)
            throw std::invalid_argument("segment given twice: " + Module.Segments[index].Name);
        WriteSegment(out, Module, index);
    }
    Directive(out, dialect::End, "");
    return out;
}

} // namespace stage
