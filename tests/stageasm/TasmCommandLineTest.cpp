/*
 * Tests how a raw command line becomes a source and an object name: ArgumentsOf cuts off the
 * program name, and ParseTasmArguments splits the rest into TasmFiles or gives an error text.
 */
#include "TasmCommandLine.h"

#include <gtest/gtest.h>

namespace stage::tasm {
namespace {

TEST(TasmCommandLineTest, SkipsTheProgramName) {
    // The quoted program path contains a blank, so the cut has to come at the closing quote; the
    // blank behind it stays in the result.
    EXPECT_EQ(ArgumentsOf(R"("C:\my tools\tasm32.exe" "a.asm", "a.obj")"), R"( "a.asm", "a.obj")");
    EXPECT_EQ(ArgumentsOf("tasm32 a.asm"), " a.asm");
    EXPECT_EQ(ArgumentsOf("tasm32"), "");
}

struct ArgumentRow {
    const char* Case;
    const char* Arguments;
    // When false, Source and Object are not compared and the row asks for a non-empty error text
    // instead.
    bool Valid;
    const char* Source;
    const char* Object;
};

class TasmArgumentsTest : public testing::TestWithParam<ArgumentRow> {};

TEST_P(TasmArgumentsTest, FindsTheFiles) {
    const auto& row = GetParam();
    TasmFiles files;
    std::string error;
    ASSERT_EQ(ParseTasmArguments(row.Arguments, files, error), row.Valid) << error;
    if (!row.Valid) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(files.Source, row.Source);
    EXPECT_EQ(files.Object, row.Object);
}

// An omitted object name is the source name with its extension exchanged, so obj\a.asm gives
// obj\a.obj in the same folder. In v1.2\a the dot belongs to the folder, so the file counts as
// having no extension and becomes v1.2\a.asm. A third file name is refused rather than ignored.
INSTANTIATE_TEST_SUITE_P(
    Arguments, TasmArgumentsTest,
    testing::Values(ArgumentRow{"AsTheDriverGivesThem", R"( "a.asm", "a.obj")", true, "a.asm",
                                "a.obj"},
                    ArgumentRow{"Plain", " a.asm,b.obj", true, "a.asm", "b.obj"},
                    ArgumentRow{"BlankSeparated", " a.asm b.obj", true, "a.asm", "b.obj"},
                    ArgumentRow{"BlanksInQuotes", R"( "my dir\a b.asm", "out dir\a.obj")", true,
                                "my dir\\a b.asm", "out dir\\a.obj"},
                    ArgumentRow{"SourceOnly", " obj\\a.asm", true, "obj\\a.asm", "obj\\a.obj"},
                    ArgumentRow{"NoExtension", " a", true, "a.asm", "a.obj"},
                    ArgumentRow{"DotInFolderOnly", " v1.2\\a", true, "v1.2\\a.asm", "v1.2\\a.obj"},
                    ArgumentRow{"Nothing", "", false, "", ""},
                    ArgumentRow{"Option", " /ml a.asm", false, "", ""},
                    ArgumentRow{"ListingFile", " a.asm, a.obj, a.lst", false, "", ""},
                    ArgumentRow{"UnclosedQuote", R"( "a.asm, a.obj)", false, "", ""}),
    [](const auto& Info) { return std::string(Info.param.Case); });

} // namespace
} // namespace stage::tasm
