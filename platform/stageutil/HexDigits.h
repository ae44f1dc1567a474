// Hexadecimal digits of a number, for the stand-ins' texts.
#pragma once

#include <cstdint>
#include <string>

namespace stage::util {

// Upper-case digits without leading zeros and without prefix or suffix:
// 0 gives "0", 0x1F gives "1F".
std::string HexDigits(uint32_t Value);

} // namespace stage::util
