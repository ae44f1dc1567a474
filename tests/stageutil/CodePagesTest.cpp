#include "CodePages.h"

#include <gtest/gtest.h>

namespace stage::util {
namespace {

// Fixed code pages, so that the cases do not depend on the machine's ANSI one.
constexpr unsigned Utf8 = 65001;
constexpr unsigned Latin1 = 1252;
constexpr unsigned Oem = 850;

TEST(CodePagesTest, ConvertsBetweenCodePages) {
    EXPECT_EQ(ConvertCodePage("Gr\xC3\xBC\xC3\x9F"
                              "e",
                              Utf8, Latin1),
              "Gr\xFC\xDF"
              "e");
    EXPECT_EQ(ConvertCodePage("Gr\xFC\xDF"
                              "e",
                              Latin1, Utf8),
              "Gr\xC3\xBC\xC3\x9F"
              "e");
    EXPECT_EQ(ConvertCodePage("\xFC", Latin1, Oem), "\x81");
}

TEST(CodePagesTest, MissingCharactersBecomeTheDefaultOne) {
    EXPECT_EQ(ConvertCodePage("a\xE2\x82\xAC", Utf8, Oem), "a?");
}

TEST(CodePagesTest, EmptyTextStaysEmpty) {
    EXPECT_EQ(ConvertCodePage("", Utf8, Latin1), "");
}

} // namespace
} // namespace stage::util
