/*
 * Splits a librarian command into the library name and the object name behind each "+".
 * ParseLibrarianCommand moves one CommandReader from left to right over the text, and the first
 * thing that does not fit ends the parse with Error set. Blanks may stand around names and "+",
 * but none is needed between a closing quote and the next "+".
 */
#include "Librarian.h"

namespace stage {
namespace {

bool IsBlank(char C) {
    return C == ' ' || C == '\t';
}

class CommandReader {
public:
    explicit CommandReader(const std::string& Text) : FText(Text) {}

    void SkipBlanks() {
        while (FPos < FText.size() && IsBlank(FText[FPos]))
            ++FPos;
    }

    bool AtEnd() const { return FPos >= FText.size(); }
    char Peek() const { return FText[FPos]; }
    void Skip() { ++FPos; }
    size_t Position() const { return FPos; }

    // A name in double quotes, or up to the next blank.
    bool ReadName(std::string& Name, std::string& Error) {
        if (!AtEnd() && Peek() == '"') {
            const size_t close = FText.find('"', FPos + 1);
            if (close == std::string::npos) {
                Error = "missing closing quote after " + FText.substr(FPos);
                return false;
            }
            Name = FText.substr(FPos + 1, close - FPos - 1);
            FPos = close + 1;
        } else {
            const size_t start = FPos;
            // An unquoted name also ends at a quote, but not at "+": in x.lib +a.obj+b.obj the
            // only object is "a.obj+b.obj".
            while (!AtEnd() && !IsBlank(Peek()) && Peek() != '"')
                ++FPos;
            Name = FText.substr(start, FPos - start);
        }
        // Catches an empty pair of quotes, a "+" with nothing behind it and an empty command.
        // Positions in messages count from 1.
        if (Name.empty()) {
            Error = "a file name is missing at position " + std::to_string(FPos + 1);
            return false;
        }
        return true;
    }

private:
    const std::string& FText;
    size_t FPos = 0;
};

} // namespace

bool ParseLibrarianCommand(const std::string& Command, LibrarianCommand& Out, std::string& Error) {
    CommandReader reader(Command);
    // Out is emptied first, so after a failure it holds at most the names this call has read.
    Out = LibrarianCommand();
    reader.SkipBlanks();
    if (!reader.ReadName(Out.Library, Error))
        return false;
    for (reader.SkipBlanks(); !reader.AtEnd(); reader.SkipBlanks()) {
        if (reader.Peek() != '+') {
            // Removing, extracting and the listing options of the vendor's
            // syntax have no use here.
            Error = "unsupported librarian operation at position " +
                    std::to_string(reader.Position() + 1) + ": only +\"object\" is accepted";
            return false;
        }
        reader.Skip();
        reader.SkipBlanks();
        std::string object;
        if (!reader.ReadName(object, Error))
            return false;
        Out.Objects.push_back(object);
    }
    return true;
}

} // namespace stage
