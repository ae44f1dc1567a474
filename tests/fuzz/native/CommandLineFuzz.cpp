// Command-line splitting and the list helpers on any text.
#include "FuzzCheck.h"
#include "Utils.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>

namespace {

bool IsBlank(char C) {
    return C != '\0' && static_cast<unsigned char>(C) <= 32;
}

void CheckSplit(const std::string& Text, bool SkipProgramName) {
    TStringList list;
    bool several = SplitCommandLine(&list, Text.c_str(), SkipProgramName);
    FUZZ_CHECK(several == (list.size() > 1));
    // Every argument is a stretch of the text, in order, not starting with a
    // blank; with the program name skipped, the arguments begin behind it.
    size_t from = SkipProgramName ? size_t(SkipArgument(Text.c_str()) - Text.c_str()) : 0;
    for (const std::string& item : list) {
        FUZZ_CHECK(!item.empty() && !IsBlank(item[0]));
        size_t at = Text.find(item, from);
        FUZZ_CHECK(at != std::string::npos);
        from = at + item.size();
    }
    // The arguments joined with blanks split into the same arguments.
    TStringList again;
    SplitCommandLine(&again, JoinStrings(list, " ").c_str(), false);
    FUZZ_CHECK(again == list);
}

void CheckLists(const std::string& Text, char Delimiter) {
    TStringList parts;
    SplitString(parts, Text, Delimiter);
    for (const std::string& part : parts)
        FUZZ_CHECK(!part.empty() && part.find(Delimiter) == std::string::npos);
    TStringList again{"left over"};
    SplitString(again, JoinStrings(parts, std::string(1, Delimiter)), Delimiter);
    FUZZ_CHECK(again == parts);

    std::string unquoted = RemoveQuotes(Text);
    FUZZ_CHECK(unquoted.find('"') == std::string::npos);
    FUZZ_CHECK(unquoted.size() + size_t(std::count(Text.begin(), Text.end(), '"')) == Text.size());

    for (bool comp32x : {false, true}) {
        Comp32xLoaded = comp32x;
        std::string option = FormatListOption("-I", parts, comp32x);
        FUZZ_CHECK(option.empty() == parts.empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    FuzzedDataProvider input(Data, Size);
    const char delimiter = input.ConsumeBool() ? ';' : char(input.ConsumeIntegral<uint8_t>() | 1);
    // The splitter reads a C string: a zero byte ends the text.
    std::string text = input.ConsumeRemainingBytesAsString();
    std::string line = text.substr(0, text.find('\0'));

    CheckSplit(line, false);
    CheckSplit(line, true);
    CheckLists(text, delimiter);
    FUZZ_CHECK(SkipArgument(nullptr) == nullptr);
    return 0;
}
