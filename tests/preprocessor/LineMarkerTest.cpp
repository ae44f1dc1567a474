// Line markers in the output: where its lines stop following the source's.
#include "PreprocessorFixture.h"

namespace stage::test {
namespace {

// Turns line markers on and checks that each output line can be traced to its source line. A
// reader counts lines from the last marker, so gaps must be filled with empty lines or bridged by
// a new marker. The included file has a gap of its own.
class LineMarkers : public PreprocessorTest, public ::testing::WithParamInterface<TextCase> {
protected:
    LineMarkers() {
        Options.LineMarkers = true;
        Host.Files["inc.h"] = "in\n\nh\n";
    }
};

TEST_P(LineMarkers, KeepTheOutputOnTheSourceLines) {
    EXPECT_EQ(Preprocess(GetParam().Text), GetParam().Expected);
}

const TextCase MarkerCases[] = {
    {"first line", "a", "#line 1 \"main.c\"\na"},
    {"short gap becomes empty lines", "a\n\n\nb", "#line 1 \"main.c\"\na\n\n\nb"},
    {"long gap gets a marker", "a\n\n\n\n\n\n\n\n\n\nb",
     "#line 1 \"main.c\"\na\n#line 11 \"main.c\"\nb"},
    {"include and back", "a\n#include \"inc.h\"\nb",
     "#line 1 \"main.c\"\na\n#line 1 \"inc.h\"\nin\n\nh\n#line 3 \"main.c\"\nb"},
    {"line directive", "a\n#line 40 \"C:\\dir\\x.c\"\nb",
     "#line 1 \"main.c\"\na\n#line 40 \"C:\\\\dir\\\\x.c\"\nb"},
    {"macro call over lines stays on the line of its name", "#define F(x) x\nF(\n1\n)\nz",
     "#line 2 \"main.c\"\n1\n\n\nz"},
    {"macro at a line start", "#define N 5\nx\n\nN y", "#line 2 \"main.c\"\nx\n\n5 y"},
};

INSTANTIATE_TEST_SUITE_P(Table, LineMarkers, ::testing::ValuesIn(MarkerCases), CaseName<TextCase>);

TEST_F(PreprocessorTest, NoMarkersUnlessAsked) {
    Host.Files["inc.h"] = "in";
    EXPECT_EQ(Preprocess("a\n\n\n\n\n\n\n\n\n\n#include \"inc.h\"\nb"), "a\nin\nb");
}

} // namespace
} // namespace stage::test
