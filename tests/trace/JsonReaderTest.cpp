// The reader the trace and report tests judge the driver's files by: it must
// refuse what a viewer's parser refuses.
#include <gtest/gtest.h>

#include "JsonReader.h"

using ferrule::test::JsonValue;
using ferrule::test::ParseJson;

TEST(JsonReader, ReadsValuesAndEscapes) {
    JsonValue value;
    std::string error;
    ASSERT_TRUE(ParseJson(" {\"a\": [1, -2.5e1, true, null], \"s\": \"q\\\"\\\\\\u00e9\\n\"} ",
                          value, error))
        << error;
    EXPECT_EQ(value["a"].Array.size(), 4u);
    EXPECT_EQ(value["a"].Array[1].Number, -25.0);
    EXPECT_TRUE(value["a"].Array[2].Bool);
    EXPECT_EQ(value["s"].String, "q\"\\\xC3\xA9\n");
    EXPECT_FALSE(value.Has("b"));
}

TEST(JsonReader, RefusesWhatIsNotOneJsonValue) {
    // Among the cases are a raw tab inside a string, a leading zero, a point without digits and a
    // second value after the first. A repeated key must be refused too, although JSON's grammar
    // alone would allow it.
    const char* const cases[] = {
        "",
        "{",
        "{\"a\": 1,}",
        "[1 2]",
        "{\"a\" 1}",
        "\"a\tb\"",
        "\"\\x\"",
        "01",
        "1.",
        "{} {}",
        "{\"a\": 1, \"a\": 2}",
        "tru",
        "\"unterminated",
        "{'a': 1}",
    };
    for (const char* text : cases) {
        JsonValue value;
        std::string error;
        EXPECT_FALSE(ParseJson(text, value, error)) << text;
    }
}
