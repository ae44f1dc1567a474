/*
 * Converts text between UTF-8 and the ANSI code page, judging its present encoding from its bytes.
 * ToEncoding returns pure ASCII at once and asks IsValidUtf8 about the rest.
 */
#include "TextEncoding.h"

#include "CodePages.h"

#include <windows.h>

#include <algorithm>

namespace stage {
namespace {

bool IsAscii(std::string_view Text) {
    return std::all_of(Text.begin(), Text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

bool IsValidUtf8(std::string_view Text) {
    size_t i = 0;
    while (i < Text.size()) {
        unsigned char c = static_cast<unsigned char>(Text[i]);
        // 0x41 gives 0 and 0xE2 gives 2; 4 marks a byte that cannot lead a sequence.
        size_t follow = c < 0x80             ? 0
                        : (c & 0xE0) == 0xC0 ? 1
                        : (c & 0xF0) == 0xE0 ? 2
                        : (c & 0xF8) == 0xF0 ? 3
                                             : 4;
        // Lone continuation bytes, overlong two-byte forms (C0, C1), lead bytes
        // beyond U+10FFFF and sequences cut off by the end are invalid.
        if (follow == 4 || c == 0xC0 || c == 0xC1 || c > 0xF4 || i + follow >= Text.size())
            return false;
        for (size_t k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(Text[i + k]) & 0xC0) != 0x80)
                return false;
        i += follow + 1;
    }
    return true;
}

std::string ToEncoding(std::string_view Text, TextEncoding Target) {
    if (IsAscii(Text))
        return std::string(Text);
    bool utf8 = IsValidUtf8(Text);
    // Nothing is converted when source and target agree. The bytes C3 A9 are valid UTF-8 and get
    // converted for Ansi; a lone E9 is not, so it is converted for Utf8.
    if (utf8 == (Target == TextEncoding::Utf8))
        return std::string(Text);
    return utf8 ? util::ConvertCodePage(Text, CP_UTF8, CP_ACP)
                : util::ConvertCodePage(Text, CP_ACP, CP_UTF8);
}

} // namespace stage
