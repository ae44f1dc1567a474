// Names and option text as the compile cache's keys hold them: with a base
// folder, what lies below it is written relative to it, so that checkouts at
// other places share entries; everything else as it is. Pure.
#pragma once

#include <string>

// What stands for the base folder in a key name.
constexpr const char* BaseMark = "<base>";

// Name below Base (a folder without a trailing backslash; either letter
// case): BaseMark and the rest; any other name, or an empty Base, as it is.
std::string KeyName(const std::string& Name, const std::string& Base);
// The local name of a key name: BaseMark replaced by Base.
std::string LocalName(const std::string& KeyName, const std::string& Base);
// Text with every occurrence of Base that ends there or at a backslash or
// double quote written as BaseMark.
std::string KeyText(const std::string& Text, const std::string& Base);
// Every occurrence of Base in Text (as KeyText finds them, in any letter
// case) is spelled exactly as Base.
bool SpelledAsBase(const std::string& Text, const std::string& Base);
// Text with every occurrence of OldBase (as KeyText finds them) written as
// NewBase: names of one place in the text a compile left for another.
std::string ReplaceBase(const std::string& Text, const std::string& OldBase,
                        const std::string& NewBase);
