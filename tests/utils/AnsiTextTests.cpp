#include "AnsiText.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Every byte, alone and between printable text, converts as user32.dll's own
// routine converts it: the ASCII shortcut and the routine loaded on demand.
TEST(AnsiText, ConvertsEveryByteAsUser32Does) {
    for (int byte = 1; byte < 256; ++byte) {
        for (std::string text :
             {std::string(1, char(byte)), "Ab" + std::string(1, char(byte)) + "Z"}) {
            std::string expected = text, got = text;
            CharLowerBuffA(&expected[0], DWORD(expected.size()));
            AnsiLowerCase(&got[0], got.size());
            ASSERT_EQ(got, expected) << "lower case of byte " << byte;
            expected = got = text;
            CharToOemBuffA(expected.c_str(), &expected[0], DWORD(expected.size()));
            AnsiToOemInPlace(&got[0], got.size());
            ASSERT_EQ(got, expected) << "OEM form of byte " << byte;
        }
    }
}

} // namespace
