#include "JsonReader.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace ferrule::test {

namespace {

class Parser {
public:
    explicit Parser(const std::string& AText) : Text(AText) {}

    bool Document(JsonValue& Value, std::string& Error) {
        const bool ok = Parse(Value, 0) && (Blanks(), At == Text.size() || Fail("text after"));
        if (!ok)
            Error = Why + " at byte " + std::to_string(At);
        return ok;
    }

private:
    bool Fail(const char* Reason) {
        if (Why.empty())
            Why = Reason;
        return false;
    }
    void Blanks() {
        while (At < Text.size() &&
               (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\n' || Text[At] == '\r'))
            ++At;
    }
    bool Literal(const char* Word) {
        const std::string word = Word;
        if (Text.compare(At, word.size(), word) != 0)
            return Fail("unknown literal");
        At += word.size();
        return true;
    }
    static void AppendUtf8(std::string& Out, unsigned Code) {
        if (Code < 0x80) {
            Out += char(Code);
        } else if (Code < 0x800) {
            Out += char(0xC0 | (Code >> 6));
            Out += char(0x80 | (Code & 0x3F));
        } else {
            Out += char(0xE0 | (Code >> 12));
            Out += char(0x80 | ((Code >> 6) & 0x3F));
            Out += char(0x80 | (Code & 0x3F));
        }
    }
    bool String(std::string& Out) {
        ++At; // the opening quote
        while (At < Text.size() && Text[At] != '"') {
            const unsigned char c = Text[At++];
            if (c < 0x20)
                return Fail("control character in a string");
            if (c != '\\') {
                Out += char(c);
                continue;
            }
            if (At >= Text.size())
                return Fail("cut-short escape");
            const char e = Text[At++];
            const char* plain = "\"\\/bfnrt";
            const char* meant = "\"\\/\b\f\n\r\t";
            const char* found = e ? std::strchr(plain, e) : nullptr;
            if (found) {
                Out += meant[found - plain];
            } else if (e == 'u' && At + 4 <= Text.size()) {
                char* end = nullptr;
                const std::string hex = Text.substr(At, 4);
                const unsigned code = unsigned(std::strtoul(hex.c_str(), &end, 16));
                if (end != hex.c_str() + 4)
                    return Fail("bad \\u escape");
                AppendUtf8(Out, code);
                At += 4;
            } else
                return Fail("bad escape");
        }
        if (At >= Text.size())
            return Fail("unterminated string");
        ++At;
        return true;
    }
    bool Number(double& Out) {
        const size_t start = At;
        if (Text[At] == '-')
            ++At;
        const size_t digits = At;
        while (At < Text.size() && std::isdigit(static_cast<unsigned char>(Text[At])))
            ++At;
        if (At == digits || (Text[digits] == '0' && At - digits > 1))
            return Fail("bad number");
        if (At < Text.size() && Text[At] == '.') {
            const size_t fraction = ++At;
            while (At < Text.size() && std::isdigit(static_cast<unsigned char>(Text[At])))
                ++At;
            if (At == fraction)
                return Fail("bad number");
        }
        if (At < Text.size() && (Text[At] == 'e' || Text[At] == 'E')) {
            ++At;
            if (At < Text.size() && (Text[At] == '+' || Text[At] == '-'))
                ++At;
            const size_t exponent = At;
            while (At < Text.size() && std::isdigit(static_cast<unsigned char>(Text[At])))
                ++At;
            if (At == exponent)
                return Fail("bad number");
        }
        Out = std::strtod(Text.substr(start, At - start).c_str(), nullptr);
        return true;
    }
    bool Parse(JsonValue& Value, int Depth) {
        if (Depth > 64)
            return Fail("nested too deeply");
        Blanks();
        if (At >= Text.size())
            return Fail("value expected");
        const char c = Text[At];
        if (c == '{') {
            Value.Type = JsonValue::Kind::Object;
            ++At;
            Blanks();
            if (At < Text.size() && Text[At] == '}')
                return ++At, true;
            for (;;) {
                Blanks();
                std::string key;
                if (At >= Text.size() || Text[At] != '"' || !String(key))
                    return Fail("key expected");
                Blanks();
                if (At >= Text.size() || Text[At++] != ':')
                    return Fail("':' expected");
                if (Value.Object.count(key))
                    return Fail("duplicate key");
                if (!Parse(Value.Object[key], Depth + 1))
                    return false;
                Blanks();
                if (At < Text.size() && Text[At] == ',') {
                    ++At;
                    continue;
                }
                if (At < Text.size() && Text[At] == '}')
                    return ++At, true;
                return Fail("',' or '}' expected");
            }
        }
        if (c == '[') {
            Value.Type = JsonValue::Kind::Array;
            ++At;
            Blanks();
            if (At < Text.size() && Text[At] == ']')
                return ++At, true;
            for (;;) {
                Value.Array.emplace_back();
                if (!Parse(Value.Array.back(), Depth + 1))
                    return false;
                Blanks();
                if (At < Text.size() && Text[At] == ',') {
                    ++At;
                    continue;
                }
                if (At < Text.size() && Text[At] == ']')
                    return ++At, true;
                return Fail("',' or ']' expected");
            }
        }
        if (c == '"') {
            Value.Type = JsonValue::Kind::String;
            return String(Value.String);
        }
        if (c == 't' || c == 'f') {
            Value.Type = JsonValue::Kind::Bool;
            Value.Bool = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n')
            return Literal("null");
        Value.Type = JsonValue::Kind::Number;
        return Number(Value.Number);
    }

    const std::string& Text;
    size_t At = 0;
    std::string Why;
};

} // namespace

const JsonValue& JsonValue::operator[](const std::string& Key) const {
    static const JsonValue none;
    auto found = Object.find(Key);
    return found == Object.end() ? none : found->second;
}

bool ParseJson(const std::string& Text, JsonValue& Value, std::string& Error) {
    Value = JsonValue();
    return Parser(Text).Document(Value, Error);
}

} // namespace ferrule::test
