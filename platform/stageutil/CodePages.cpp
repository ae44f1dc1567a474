/*
 * Converts in two steps through UTF-16, and each step calls Windows twice: with no output buffer
 * to learn the length, then to fill it. Explicit lengths keep a terminating NUL out.
 */
#include "CodePages.h"

#include <windows.h>

namespace stage::util {

std::string ConvertCodePage(std::string_view Text, unsigned From, unsigned To) {
    int wide = MultiByteToWideChar(From, 0, Text.data(), int(Text.size()), nullptr, 0);
    std::wstring buffer(size_t(wide), L'\0');
    MultiByteToWideChar(From, 0, Text.data(), int(Text.size()), buffer.data(), wide);
    int narrow = WideCharToMultiByte(To, 0, buffer.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string result(size_t(narrow), '\0');
    WideCharToMultiByte(To, 0, buffer.data(), wide, result.data(), narrow, nullptr, nullptr);
    return result;
}

} // namespace stage::util
