/*
 * Table tests for the two text functions: ToEncoding, which converts a message to the target
 * encoding, and IsValidUtf8, which judges whether bytes form UTF-8. The source encoding is not
 * passed in, so the conversion cases cover input in either encoding for both targets.
 */
#include "TextEncoding.h"

#include <gtest/gtest.h>

using namespace stage;

namespace {

struct EncodingCase {
    const char* Text;
    TextEncoding Target;
    const char* Expected;
};

class MessageEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(MessageEncoding, ConvertsSourceTextToTheBackEndsEncoding) {
    EXPECT_EQ(ToEncoding(GetParam().Text, GetParam().Target), GetParam().Expected);
}

// Input that is valid UTF-8 is taken as such, and other input as code page 1252. A lone E4
// therefore grows to C3 A4 for a UTF-8 target and stays E4 for an ANSI one. Text already in the
// target encoding must come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Texts, MessageEncoding,
    testing::Values(EncodingCase{"E2209 plain", TextEncoding::Ansi, "E2209 plain"},
                    EncodingCase{"E2209 plain", TextEncoding::Utf8, "E2209 plain"},
                    // "ä" written in UTF-8 and in code page 1252.
                    EncodingCase{"F \xC3\xA4", TextEncoding::Ansi, "F \xE4"},
                    EncodingCase{"F \xC3\xA4", TextEncoding::Utf8, "F \xC3\xA4"},
                    EncodingCase{"F \xE4", TextEncoding::Utf8, "F \xC3\xA4"},
                    EncodingCase{"F \xE4", TextEncoding::Ansi, "F \xE4"},
                    // The euro sign sits at 0x80 in code page 1252.
                    EncodingCase{"\xE2\x82\xAC", TextEncoding::Ansi, "\x80"},
                    // A character code page 1252 lacks.
                    EncodingCase{"\xE6\x97\xA5", TextEncoding::Ansi, "?"}));

struct Utf8Case {
    const char* Text;
    bool Valid;
};

class Utf8Validity : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Validity, IsJudgedBySequence) {
    EXPECT_EQ(IsValidUtf8(GetParam().Text), GetParam().Valid) << GetParam().Text;
}

// The empty text counts as valid, and so does a four-byte sequence. C0 80 has the right shape but
// spends two bytes on the value 0, which fits in one; F8 would begin a five-byte sequence, which
// UTF-8 does not have.
INSTANTIATE_TEST_SUITE_P(Texts, Utf8Validity,
                         testing::Values(Utf8Case{"", true}, Utf8Case{"ascii", true},
                                         Utf8Case{"\xC3\xA4", true},
                                         Utf8Case{"\xF0\x9F\x98\x80", true},
                                         Utf8Case{"\xC3", false},     // cut off
                                         Utf8Case{"\xE2\x82", false}, // cut off
                                         Utf8Case{"\xA4", false},     // lone continuation
                                         Utf8Case{"\xC0\x80", false}, // overlong
                                         Utf8Case{"\xC3\x41", false}, // no continuation
                                         Utf8Case{"\xF8\x80\x80\x80\x80", false}));

} // namespace
