/*
 * Decides whether a name can stand in assembler source plain or only quoted, and writes strings
 * and numbers in the form that source takes; the functions share no state.
 */
#include "AsmDialect.h"

#include "HexDigits.h"

#include <cstring>

namespace stage::asmdialect {

bool IsSymbolName(const std::string& Name) {
    if (Name.empty() || Name.size() > 255 || (Name[0] >= '0' && Name[0] <= '9') || Name[0] == '.')
        return false;
    for (char c : Name)
        if (c < 0x21 || c > 0x7E || std::strchr(",;:\"'", c))
            return false;
    return true;
}

bool IsQuotedSymbol(const std::string& Text) {
    return !Text.empty() && Text.size() <= 255 &&
           Text.find_first_of("\r\n", 0) == std::string::npos &&
           Text.find('\0') == std::string::npos;
}

bool QuoteText(const std::string& Text, char Quote, std::string& Quoted) {
    Quoted.assign(1, Quote);
    for (char c : Text) {
        // On failure Quoted keeps the part built so far, so callers must go by the result.
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
        Quoted += c;
        if (c == Quote)
            Quoted += c;
    }
    Quoted += Quote;
    return true;
}

std::string HexNumber(uint32_t Value) {
    // A number must not begin with a letter, or it would read as a name.
    const std::string digits = util::HexDigits(Value);
    // Letters of either case come after '9' in ASCII.
    return (digits[0] > '9' ? "0" : "") + digits + "h";
}

} // namespace stage::asmdialect
