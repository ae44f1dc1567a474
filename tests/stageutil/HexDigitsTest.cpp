/*
 * Checks that numbers become upper-case hexadecimal text without leading zeros, while zero itself
 * still gives one digit.
 */
#include "HexDigits.h"

#include <gtest/gtest.h>

namespace stage::util {
namespace {

TEST(HexDigitsTest, UpperCaseWithoutLeadingZeros) {
    EXPECT_EQ(HexDigits(0), "0");
    EXPECT_EQ(HexDigits(9), "9");
    EXPECT_EQ(HexDigits(0x1F), "1F");
    EXPECT_EQ(HexDigits(0x00A0B000), "A0B000");
    EXPECT_EQ(HexDigits(0xFFFFFFFF), "FFFFFFFF");
}

} // namespace
} // namespace stage::util
