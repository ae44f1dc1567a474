/*
 * Swaps a base folder for its mark and back, in single names and in running text. The searches
 * share one test: the letters match in either case, and the match stops at a folder boundary.
 */
#include "cache/CacheNames.h"

#include <cctype>

namespace {

// At must not exceed the size of Text, or the unsigned subtraction wraps.
bool SameLetters(const std::string& Text, size_t At, const std::string& Base) {
    if (Text.size() - At < Base.size())
        return false;
    for (size_t i = 0; i < Base.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(Text[At + i])) !=
            std::tolower(static_cast<unsigned char>(Base[i])))
            return false;
    return true;
}

// Base ends at At + its size: the end of the text, a backslash or a quote.
bool EndsThere(const std::string& Text, size_t End) {
    return End == Text.size() || Text[End] == '\\' || Text[End] == '"';
}

} // namespace

std::string KeyName(const std::string& Name, const std::string& Base) {
    // SameLetters goes first, as it ensures that EndsThere looks no further than the end of Name.
    // With the base C:\proj, c:\Proj\a.c becomes <base>\a.c, while C:\project\a.c stays, since an
    // e follows the match.
    if (Base.empty() || !SameLetters(Name, 0, Base) || !EndsThere(Name, Base.size()))
        return Name;
    return BaseMark + Name.substr(Base.size());
}

std::string LocalName(const std::string& KeyName, const std::string& Base) {
    const std::string mark = BaseMark;
    if (KeyName.compare(0, mark.size(), mark) != 0)
        return KeyName;
    return Base + KeyName.substr(mark.size());
}

std::string ReplaceBase(const std::string& Text, const std::string& OldBase,
                        const std::string& NewBase) {
    if (OldBase.empty())
        return Text;
    std::string out;
    size_t at = 0;
    while (at < Text.size()) {
        if (SameLetters(Text, at, OldBase) && EndsThere(Text, at + OldBase.size())) {
            out += NewBase;
            at += OldBase.size();
        } else
            out += Text[at++];
    }
    return out;
}

// With the base C:\proj, text holding c:\proj\a.c gives false; text without the base gives true.
bool SpelledAsBase(const std::string& Text, const std::string& Base) {
    if (Base.empty())
        return true;
    for (size_t at = 0; at < Text.size(); ++at)
        if (SameLetters(Text, at, Base) && EndsThere(Text, at + Base.size()) &&
            Text.compare(at, Base.size(), Base) != 0)
            return false;
    return true;
}

std::string KeyText(const std::string& Text, const std::string& Base) {
    return ReplaceBase(Text, Base, BaseMark);
}
