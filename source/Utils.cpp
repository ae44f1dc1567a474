// Command-line splitting, option and list text, and console text.
#include "Utils.h"

#include "AnsiText.h"

#include <windows.h>

#include <cstdio>

bool Comp32xLoaded = false;

namespace {

// The run time's failed-assertion error, in its "%s (%s, line %d)" form.
[[noreturn]] void FailAssertion(const char* Message, const char* Unit, int Line) {
    char text[256];
    std::snprintf(text, sizeof text, "%s (%s, line %d)", Message, Unit, Line);
    throw EAssertionFailed(text);
}

bool IsBlank(char C) {
    return C != '\0' && static_cast<unsigned char>(C) <= 32;
}

const char* SkipBlanks(const char* P) {
    while (IsBlank(*P))
        ++P;
    return P;
}

// Position of the closing double quote of a stretch that starts behind P, or
// the end of the text.
const char* FindClosingQuote(const char* P) {
    while (*P && *P != '"')
        ++P;
    return P;
}

// Texts of comp32x.dll are UTF-8; one that is not is taken as ANSI already.
std::string Utf8ToAnsi(const std::string& Utf8) {
    int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, Utf8.data(),
                                         int(Utf8.size()), nullptr, 0);
    if (wideLength == 0)
        return Utf8;
    std::wstring wide(size_t(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), int(Utf8.size()), &wide[0], wideLength);
    int ansiLength =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string ansi(size_t(ansiLength), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, &ansi[0], ansiLength, nullptr, nullptr);
    return ansi;
}

} // namespace

const char* SkipArgument(const char* P) {
    if (!P)
        return P;
    if (*P == '"') {
        // A quoted argument ends at its closing quote, even without a blank.
        P = FindClosingQuote(P + 1);
        return *P ? P + 1 : P;
    }
    while (static_cast<unsigned char>(*P) > 32) {
        if (*P == '"') {
            // A quoted stretch inside an argument may hold blanks.
            P = FindClosingQuote(P + 1);
            if (!*P)
                return P;
        }
        ++P;
    }
    return P;
}

bool SplitCommandLine(TStringList* List, const char* CommandLine, bool SkipProgramName) {
    if (!List)
        FailAssertion("Assertion fehlges", "source/Utils", 642);
    const char* p = CommandLine ? CommandLine : GetCommandLineA();
    if (SkipProgramName)
        p = SkipArgument(p);
    p = SkipBlanks(p);
    while (*p) {
        const char* end = SkipArgument(p);
        List->emplace_back(p, end);
        p = SkipBlanks(end);
    }
    return List->size() > 1;
}

bool StartsWith(const std::string& Prefix, const std::string& Text) {
    if (Text.size() < Prefix.size())
        return false;
    if (Prefix.empty())
        return true;
    return CompareStringA(LOCALE_USER_DEFAULT, 0, Prefix.data(), int(Prefix.size()), Text.data(),
                          int(Prefix.size())) == CSTR_EQUAL;
}

std::string RemoveQuotes(const std::string& Text) {
    if (Text.find('"') == std::string::npos)
        return Text;
    std::string result;
    result.reserve(Text.size());
    for (char c : Text) {
        if (c != '"')
            result += c;
    }
    return result;
}

std::string JoinStrings(const TStringList& List, const std::string& Separator) {
    if (List.empty())
        return {};
    size_t length = Separator.size() * (List.size() - 1);
    for (const std::string& item : List)
        length += item.size();
    std::string result;
    result.reserve(length);
    for (size_t i = 0; i < List.size(); ++i) {
        if (i > 0)
            result += Separator;
        result += List[i];
    }
    return result;
}

void SplitString(TStringList& List, const std::string& Text, char Delimiter) {
    List.clear();
    size_t start = 0;
    while (start < Text.size()) {
        size_t end = Text.find(Delimiter, start);
        if (end == std::string::npos)
            end = Text.size();
        if (end > start)
            List.emplace_back(Text, start, end - start);
        start = end + 1;
    }
}

// comp32x.dll takes one option per value, comp32p.dll one option with the
// values separated by semicolons.
int HexDigitValue(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

std::string FormatListOption(const std::string& OptionPrefix, const TStringList& List,
                             bool Quoted) {
    if (List.empty())
        return {};
    const std::string quote = Quoted ? "\"" : "";
    const std::string separator = Comp32xLoaded ? quote + " " + OptionPrefix + quote : ";";
    return " " + OptionPrefix + quote + JoinStrings(List, separator) + quote;
}

std::string CompilerTextToOem(const std::string& Text) {
    if (Text.empty())
        return {};
    std::string text = Comp32xLoaded ? Utf8ToAnsi(Text) : Text;
    AnsiToOemInPlace(&text[0], text.size());
    return text;
}
