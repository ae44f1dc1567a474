/*
 * Checks the assembler in both directions. Modules are written as assembly source, assembled again
 * and compared by the object bytes they produce, so the writer and the assembler must agree on the
 * dialect. Hand-written sources then cover forms that a person may type, and a table of faulty
 * ones fixes the line and wording of the first error. Errors are collected in the result, not
 * thrown, so one source can report several.
 */
#include "AsmAssembler.h"
#include "AsmWriter.h"
#include "OmfObjectWriter.h"
#include "SampleObject.h"

#include <gtest/gtest.h>

namespace stage::test {
namespace {

using tasm::AssembleSource;

// Puts the errors on one line each, as "3: Unknown directive: FOO", for the message of a failed
// check.
std::string ErrorText(const tasm::AsmResult& Result) {
    std::string text;
    for (const auto& error : Result.Errors)
        text += std::to_string(error.Line) + ": " + error.Text + "\n";
    return text;
}

// Modules whose source must assemble into exactly the object the module
// itself gives.
omf::ObjectModule ManySegments() {
    // Combines cases that are easy to lose on the way through text: an empty module name, an empty
    // class name, different alignments, a private segment, a segment without data, and code added
    // to the first segment again after the second.
    omf::ObjectModule module;
    module.Name = "";
    module.Segments.push_back({"_TEXT", "CODE", omf::SegmentAlign::Para, true, {}});
    module.Segments.push_back({"_DATA", "", omf::SegmentAlign::Page, false, {}});
    module.Segments.push_back({"_BSS", "BSS", omf::SegmentAlign::Word, true, {}});
    module.Segments[0].Data.assign(3, 0x90); // bytes before the first label
    // With 2100 bytes this exceeds the 1024 that one OMF data record may carry, so the object
    // needs several records for the segment.
    module.AddPublicCode(0, "@Class@method$qv", std::vector<uint8_t>(2100, 0xCC));
    module.AddPublicCode(1, "_table", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    module.AddPublicCode(0, "?later", {0xC3});
    module.Publics.push_back({"_alias", 0, 3}); // a second name for one place
    // _table fills offsets 0 to 16, so offset 17 lies one past the last byte, where a label has no
    // data after it.
    module.Publics.push_back({"_end", 1, 17});  // the segment's very end
    return module;
}

// C++ names that only the quoted form of a symbol carries.
omf::ObjectModule QuotedNames() {
    omf::ObjectModule module = SampleModule();
    // Each name breaks the plain form in its own way: colons, a space, a leading digit, inner
    // double quotes, and a semicolon that would otherwise begin a comment.
    for (const char* name : {"Stock::Add", "operator new", "1st", "say \"hi\"", "it's;x"})
        module.AddPublicCode(0, name, {0xC3});
    return module;
}

// A module with neither code nor publics must still survive. Its date is the largest value that 32
// bits hold.
omf::ObjectModule NoSegments() {
    omf::ObjectModule module;
    module.Name = "empty.cpp";
    module.Dependencies = {{"empty.cpp", 0xFFFFFFFF}};
    return module;
}

// Make is a function pointer, so the module is built inside the test that uses it and not while
// the table is set up.
struct RoundTripRow {
    const char* Case;
    omf::ObjectModule (*Make)();
};

class AsmRoundTripTest : public testing::TestWithParam<RoundTripRow> {};

TEST_P(AsmRoundTripTest, AssemblesIntoTheModulesObject) {
    const omf::ObjectModule module = GetParam().Make();
    // The file name serves as module name when the source has no NAME line. Passing a name that no
    // module has makes a missing line show, even for the module whose name is empty.
    const auto result = AssembleSource(WriteAsmSource(module), "unused.asm");
    ASSERT_TRUE(result.Errors.empty()) << ErrorText(result);
    // Compares finished objects, so whatever the object format records about a module has to match
    // byte for byte.
    EXPECT_EQ(omf::WriteObjectModule(result.Module), omf::WriteObjectModule(module));
}

INSTANTIATE_TEST_SUITE_P(Modules, AsmRoundTripTest,
                         testing::Values(RoundTripRow{"Sample", SampleModule},
                                         RoundTripRow{"ManySegments", ManySegments},
                                         RoundTripRow{"QuotedNames", QuotedNames},
                                         RoundTripRow{"NoSegments", NoSegments}),
                         [](const auto& Info) { return std::string(Info.param.Case); });

// Covers keywords in either case, segment attributes in another order, single quotes, and a
// missing comma before the date. The semicolon inside 'a;b.h' belongs to the name and begins no
// comment. PUBLIC comes before the labels it names, and text behind END is not read.
TEST(AsmAssemblerTest, ReadsTheDialectsFreeForms) {
    const auto result = AssembleSource("; a hand-written source\r\n"
                                       "  .MODEL FLAT\r\n"
                                       "  dependency 'a;b.h' 0x12345678 ; no comma\r\n"
                                       "code segment byte 'CODE' public\r\n"
                                       "  public f, g\r\n"
                                       "f: DB 1, 0x02, 3h ; three forms\r\n"
                                       "local:\r\n"
                                       "g: db 255\r\n"
                                       "code ends\r\n"
                                       "  end\r\n"
                                       "anything at all behind END\r\n",
                                       "hand.asm");
    ASSERT_TRUE(result.Errors.empty()) << ErrorText(result);
    const omf::ObjectModule& module = result.Module;
    EXPECT_EQ(module.Name, "hand.asm"); // no NAME line
    ASSERT_EQ(module.Dependencies.size(), 1u);
    EXPECT_EQ(module.Dependencies[0].File, "a;b.h");
    EXPECT_EQ(module.Dependencies[0].DosDateTime, 0x12345678u);
    ASSERT_EQ(module.Segments.size(), 1u);
    EXPECT_EQ(module.Segments[0].Name, "code");
    EXPECT_EQ(module.Segments[0].ClassName, "CODE");
    EXPECT_EQ(module.Segments[0].Align, omf::SegmentAlign::Byte);
    EXPECT_TRUE(module.Segments[0].Public);
    EXPECT_EQ(module.Segments[0].Data, (std::vector<uint8_t>{1, 2, 3, 255}));
    ASSERT_EQ(module.Publics.size(), 2u); // local is no public
    EXPECT_EQ(module.Publics[0].Name, "f");
    EXPECT_EQ(module.Publics[0].Offset, 0u);
    EXPECT_EQ(module.Publics[1].Name, "g");
    // Three bytes stand before g, which gives offset 3. The label local marks the same place
    // without becoming a public.
    EXPECT_EQ(module.Publics[1].Offset, 3u);
}

// Line and Message describe the first error; a source may cause more. Case becomes part of the
// test's name, so it must be made of letters, digits or underscores.
struct ErrorRow {
    const char* Case;
    const char* Source;
    int Line;
    const char* Message;
};

class AsmErrorTest : public testing::TestWithParam<ErrorRow> {};

TEST_P(AsmErrorTest, NamesTheLineAndTheFault) {
    const auto& row = GetParam();
    const auto result = AssembleSource(row.Source, "bad.asm");
    ASSERT_FALSE(result.Errors.empty());
    EXPECT_EQ(result.Errors[0].Line, row.Line) << ErrorText(result);
    EXPECT_EQ(result.Errors[0].Text, row.Message) << ErrorText(result);
}

#define SEG "_TEXT SEGMENT DWORD PUBLIC USE32 'CODE'\n"

INSTANTIATE_TEST_SUITE_P(
    Sources, AsmErrorTest,
    testing::Values(
        ErrorRow{"UnknownDirective", ".model flat\n\nFOO 1\nEND\n", 3, "Unknown directive: FOO"},
        ErrorRow{"OtherModel", ".model small\nEND\n", 1, "Only the flat model is supported: small"},
        ErrorRow{"NameWithoutQuotes", "NAME hello\nEND\n", 1, "Quoted text expected"},
        ErrorRow{"NameTwice", "NAME \"a\"\nNAME \"b\"\nEND\n", 2, "Module name already given"},
        ErrorRow{"UnterminatedString", "NAME \"a\nEND\n", 1, "Unterminated string"},
        ErrorRow{"DependencyWithoutDate", "DEPENDENCY \"a.h\"\nEND\n", 1, "Number expected"},
        ErrorRow{"DateTooLarge", "DEPENDENCY \"a.h\", 100000000h\nEND\n", 1,
                 "Value out of range: 100000000h"},
        ErrorRow{"BadNumber", SEG "db 12x\n_TEXT ENDS\nEND\n", 2, "Number expected: 12x"},
        ErrorRow{"ByteTooLarge", SEG "db 1, 256\n_TEXT ENDS\nEND\n", 2, "Value out of range: 256"},
        ErrorRow{"HexWithoutLeadingDigit", SEG "db C3h\n_TEXT ENDS\nEND\n", 2,
                 "Number expected: C3h"},
        ErrorRow{"TrailingComma", SEG "db 1,\n_TEXT ENDS\nEND\n", 2, "Number expected"},
        ErrorRow{"ExtraText", "END now\n", 1, "Extra characters on line"},
        ErrorRow{"BytesOutsideSegment", "db 1\nEND\n", 1, "Code or data outside a segment"},
        ErrorRow{"LabelOutsideSegment", "f:\nEND\n", 1, "Code or data outside a segment"},
        ErrorRow{"LabelTwice", SEG "f:\nf:\n_TEXT ENDS\nEND\n", 3, "Symbol already defined: f"},
        ErrorRow{"UndefinedPublic", "PUBLIC f\n" SEG "_TEXT ENDS\nEND\n", 1, "Undefined symbol: f"},
        ErrorRow{"PublicTwice", "PUBLIC f\n" SEG "f:\n_TEXT ENDS\nPUBLIC f\nEND\n", 5,
                 "Symbol already declared PUBLIC: f"},
        ErrorRow{"BadSymbol", "PUBLIC 9lives\nEND\n", 1, "Invalid symbol name: 9lives"},
        ErrorRow{"EmptyQuotedSymbol", "PUBLIC \"\"\nEND\n", 1, "Invalid symbol name: \"\""},
        ErrorRow{"EmptyQuotedLabel", SEG "\"\": db 1\n_TEXT ENDS\nEND\n", 2,
                 "Invalid symbol name: \"\""},
        ErrorRow{"BadPlainLabel", SEG "9lives: db 1\n_TEXT ENDS\nEND\n", 2,
                 "Invalid symbol name: 9lives"},
        ErrorRow{"NestedSegment", SEG SEG "END\n", 2, "Segment already open: _TEXT"},
        ErrorRow{"SegmentTwice", SEG "_TEXT ENDS\n" SEG "_TEXT ENDS\nEND\n", 3,
                 "Segment already defined: _TEXT"},
        ErrorRow{"Use16", "_TEXT SEGMENT USE16\n_TEXT ENDS\nEND\n", 1,
                 "Unknown segment attribute: USE16"},
        ErrorRow{"WrongEnds", SEG "_DATA ENDS\nEND\n", 2, "ENDS without matching SEGMENT: _DATA"},
        ErrorRow{"SegmentOpenAtEnd", SEG "END\n", 2, "Segment not closed at END: _TEXT"},
        ErrorRow{"NoEnd", ".model flat\nNAME \"a\"\n", 2, "Unexpected end of file encountered"},
        ErrorRow{"EmptySource", "", 1, "Unexpected end of file encountered"},
        ErrorRow{"StringFirst", "\"text\"\nEND\n", 1, "Syntax error"}),
    [](const auto& Info) { return std::string(Info.param.Case); });

TEST(AsmAssemblerTest, ReportsEveryFaultInLineOrder) {
    const auto result = AssembleSource("PUBLIC missing\nFOO\n" SEG "db 300\n_TEXT ENDS\n", "x.asm");
    ASSERT_EQ(result.Errors.size(), 4u) << ErrorText(result);
    EXPECT_EQ(result.Errors[0].Line, 1); // Undefined symbol, found at the end
    EXPECT_EQ(result.Errors[1].Line, 2);
    EXPECT_EQ(result.Errors[2].Line, 4);
    EXPECT_EQ(result.Errors[3].Line, 5); // no END
}

} // namespace
} // namespace stage::test
