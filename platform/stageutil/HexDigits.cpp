/*
 * Prepends remainders of 16, lowest digit first; the do loop gives 0 its digit.
 */
#include "HexDigits.h"

namespace stage::util {

std::string HexDigits(uint32_t Value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[Value % 16]);
        Value /= 16;
    } while (Value);
    return text;
}

} // namespace stage::util
