/*
 * Jumps from underscore to underscore with memchr, since the macros looked for all begin with one,
 * and compares only identifiers that start there. The text is not parsed, so a name inside a
 * comment or a string counts too.
 */
#include "cache/SourceScan.h"

#include <cstring>

namespace {

bool IsIdentifierChar(char C) {
    // Bytes from 0x80 up count as part of an identifier, so a macro name joined to a non-ASCII
    // letter is no match.
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_' ||
           static_cast<unsigned char>(C) >= 0x80;
}

} // namespace

TTextUses ScanTextUses(const char* Text, size_t Size) {
    TTextUses uses;
    const char* end = Text + Size;
    const char* at = Text;
    while (at < end) {
        const void* found = std::memchr(at, '_', static_cast<size_t>(end - at));
        if (!found)
            break;
        const char* start = static_cast<const char*>(found);
        // The whole identifier the underscore is part of.
        if (start > Text && IsIdentifierChar(start[-1])) {
            // This underscore is inside a longer identifier; its rest is skipped, or the second
            // underscore of X__DATE__ would be looked at next.
            at = start + 1;
            while (at < end && IsIdentifierChar(*at))
                ++at;
            continue;
        }
        const char* stop = start;
        while (stop < end && IsIdentifierChar(*stop))
            ++stop;
        const size_t length = static_cast<size_t>(stop - start);
        auto is = [&](const char* Name) {
            return length == std::strlen(Name) && std::memcmp(start, Name, length) == 0;
        };
        if (is("__DATE__") || is("__TIME__") || is("__TIMESTAMP__"))
            uses.DateOrTime = true;
        else if (is("__FILE__"))
            uses.FileName = true;
        at = stop;
    }
    return uses;
}
