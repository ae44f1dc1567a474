/*
 * Turns a SavedState into text and back. SerializeState writes a header line and then one record
 * per item, and ParseState checks the header and walks the records with Reader, dispatching on the
 * keyword. An unknown keyword or a malformed field rejects the whole text.
 */
#include "SavedState.h"

#include <cstdlib>

namespace stage::pp {

namespace {

// One record per line: a keyword, then fields written as <length>:<bytes>
// so that any byte may appear in them.
constexpr std::string_view Header = "stage-pp-state 1\n";

// The length counts bytes, so the pair a.h and A_H is written as "guard 3:a.h 3:A_H".
void Field(std::string& Out, std::string_view Value) {
    Out += ' ';
    Out += std::to_string(Value.size());
    Out += ':';
    Out += Value;
}

// Two, not an empty B, decides whether a second field is written; an empty one still appears as "
// 0:".
void Record(std::string& Out, std::string_view Keyword, std::string_view A, std::string_view B = {},
            bool Two = false) {
    Out += Keyword;
    Field(Out, A);
    if (Two)
        Field(Out, B);
    Out += '\n';
}

// A cursor to be called in record order: Keyword, Field once or twice, EndOfRecord. A call that
// fails leaves FPos where it was.
class Reader {
public:
    explicit Reader(std::string_view Text) : FText(Text) {}

    bool AtEnd() const { return FPos >= FText.size(); }

    bool Keyword(std::string_view& Out) {
        const size_t space = FText.find(' ', FPos);
        if (space == std::string_view::npos)
            return false;
        Out = FText.substr(FPos, space - FPos);
        // Stays on the blank, because Field expects to start at one.
        FPos = space;
        return true;
    }

    bool Field(std::string& Out) {
        if (FPos >= FText.size() || FText[FPos] != ' ')
            return false;
        size_t p = FPos + 1;
        size_t length = 0;
        const size_t digitsAt = p;
        // Nine digits at most keep length within 32 bits; a tenth is left standing where the colon
        // must be, and the field fails.
        while (p < FText.size() && FText[p] >= '0' && FText[p] <= '9' && p - digitsAt < 9)
            length = length * 10 + (FText[p++] - '0');
        // Comparing with the bytes left avoids an overflow in p + 1 + length.
        if (p == digitsAt || p >= FText.size() || FText[p] != ':' ||
            FText.size() - (p + 1) < length)
            return false;
        Out.assign(FText.substr(p + 1, length));
        FPos = p + 1 + length;
        return true;
    }

    bool EndOfRecord() {
        if (FPos >= FText.size() || FText[FPos] != '\n')
            return false;
        ++FPos;
        return true;
    }

private:
    std::string_view FText;
    // Relies on ParseState having matched the header first.
    size_t FPos = Header.size();
};

} // namespace

std::string SerializeState(const SavedState& State) {
    std::string out(Header);
    Record(out, "counter", std::to_string(State.Counter));
    for (const std::string& d : State.Definitions)
        Record(out, "define", d);
    for (const auto& [file, macro] : State.Guards)
        Record(out, "guard", file, macro, true);
    for (const std::string& f : State.OnceFiles)
        Record(out, "once", f);
    for (const std::string& f : State.Files)
        Record(out, "file", f);
    return out;
}

bool ParseState(std::string_view Text, SavedState& State) {
    if (Text.substr(0, Header.size()) != Header)
        return false;
    SavedState state;
    Reader in(Text);
    while (!in.AtEnd()) {
        std::string_view keyword;
        std::string a;
        if (!in.Keyword(keyword) || !in.Field(a))
            return false;
        if (keyword == "counter") {
            char* end = nullptr;
            state.Counter = std::strtol(a.c_str(), &end, 10);
            // Rejects an empty number and trailing characters: "12x" stops at the x.
            if (a.empty() || *end)
                return false;
        } else if (keyword == "define") {
            state.Definitions.push_back(std::move(a));
        } else if (keyword == "guard") {
            std::string b;
            if (!in.Field(b))
                return false;
            state.Guards.emplace_back(std::move(a), std::move(b));
        } else if (keyword == "once") {
            state.OnceFiles.push_back(std::move(a));
        } else if (keyword == "file") {
            state.Files.push_back(std::move(a));
        } else {
            return false;
        }
        if (!in.EndOfRecord())
            return false;
    }
    // Assigned only after every record parsed, so a failure leaves the caller's State untouched.
    State = std::move(state);
    return true;
}

} // namespace stage::pp
