/*
 * Compares the assembler source that WriteAsmSource produces for an object module with exact text.
 * The plain tests start from SampleModule or a small module built in place and look at the whole
 * output or at chosen lines of it. The parameterised test takes the same sample, lets a row break
 * one property and expects std::invalid_argument, so accepted and refused inputs share a starting
 * point.
 */
#include "AsmWriter.h"
#include "SampleObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace stage::test {
namespace {

TEST(AsmWriterTest, WritesTheSampleModule) {
    // A byte whose hex form begins with a letter gets a leading 0, as in 0ECh, because an
    // assembler would read ECh as a name; 8Bh needs none. The publics cut the data into labelled
    // parts: _main covers the first seven bytes and @Helper$qv starts at offset 7.
    EXPECT_EQ(WriteAsmSource(SampleModule()), "\t.model\tflat\n"
                                              "\tNAME\t\"hello.cpp\"\n"
                                              "\tTRANSLATOR\t\"ferrule stage C++\"\n"
                                              "\tDEPENDENCY\t\"hello.cpp\", 50215000h\n"
                                              "\tDEPENDENCY\t\"include\\stdio.h\", 50214F00h\n"
                                              "\tPUBLIC\t_main\n"
                                              "\tPUBLIC\t@Helper$qv\n"
                                              "_TEXT\tSEGMENT\tDWORD PUBLIC USE32 'CODE'\n"
                                              "_main:\n"
                                              "\tdb\t55h, 8Bh, 0ECh, 33h, 0C0h, 5Dh, 0C3h\n"
                                              "@Helper$qv:\n"
                                              "\tdb\t0C3h\n"
                                              "_TEXT\tENDS\n"
                                              "\tEND\n");
}

TEST(AsmWriterTest, DoublesQuotesAndWritesSixteenBytesALine) {
    omf::ObjectModule module;
    module.Name = "say \"hi\".cpp";
    module.Segments.push_back({"_DATA", "it's", omf::SegmentAlign::Byte, false, {}});
    // Seventeen bytes are one more than a db line holds, so the last has to open a second line.
    module.Segments[0].Data.assign(17, 0xFF);
    const std::string text = WriteAsmSource(module);
    EXPECT_NE(text.find("\tNAME\t\"say \"\"hi\"\".cpp\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("_DATA\tSEGMENT\tBYTE PRIVATE USE32 'it''s'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tdb\t0FFh, 0FFh, 0FFh, 0FFh, 0FFh, 0FFh, 0FFh, 0FFh, 0FFh, 0FFh, 0FFh, "
                        "0FFh, 0FFh, 0FFh, 0FFh, 0FFh\n\tdb\t0FFh\n"),
              std::string::npos)
        << text;
}

TEST(AsmWriterTest, QuotesPublicNamesThatAreNoPlainSymbols) {
    omf::ObjectModule module = SampleModule();
    // A bare colon would end the label early, so this name is quoted both in PUBLIC and at its
    // label, while _main stays bare.
    module.AddPublicCode(0, "Stock::Add", {0xC3});
    module.AddPublicCode(0, "say \"hi\"", {0xC3});
    const std::string text = WriteAsmSource(module);
    EXPECT_NE(text.find("\tPUBLIC\t_main\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tPUBLIC\t\"Stock::Add\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"Stock::Add\":\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"say \"\"hi\"\"\":\n"), std::string::npos) << text;
}

struct RejectRow {
    const char* Case;
    // Changes one thing in a fresh sample module, so a throw can be traced to that change.
    std::function<void(omf::ObjectModule&)> Damage;
};

class AsmWriterRejectTest : public testing::TestWithParam<RejectRow> {};

TEST_P(AsmWriterRejectTest, RefusesWhatNoSourceCanSay) {
    omf::ObjectModule module = SampleModule();
    GetParam().Damage(module);
    EXPECT_THROW(WriteAsmSource(module), std::invalid_argument);
}

// The 256-character names are one longer than a one-byte length can state. ZeroInTranslator passes
// the length 3 because the literal alone would end at its zero byte. PublicOutside puts offset 99
// in a segment of 8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Modules, AsmWriterRejectTest,
    testing::Values(
        RejectRow{"EmptySymbol", [](auto& M) { M.Publics[0].Name = ""; }},
        RejectRow{"LineBreakInSymbol", [](auto& M) { M.Publics[0].Name = "a\nb"; }},
        RejectRow{"LongSymbol", [](auto& M) { M.Publics[0].Name.assign(256, 's'); }},
        RejectRow{"ColonInSegmentName", [](auto& M) { M.Segments[0].Name = "_TEXT:"; }},
        RejectRow{"PublicTwice", [](auto& M) { M.Publics.push_back(M.Publics[0]); }},
        RejectRow{"SegmentTwice", [](auto& M) { M.Segments.push_back(M.Segments[0]); }},
        RejectRow{"PublicOutside", [](auto& M) { M.Publics[0].Offset = 99; }},
        RejectRow{"LineBreakInName", [](auto& M) { M.Name = "a\nb"; }},
        RejectRow{"ZeroInTranslator", [](auto& M) { M.Translator = std::string("a\0b", 3); }},
        RejectRow{"LongDependency", [](auto& M) { M.Dependencies[0].File.assign(256, 'x'); }}),
    [](const auto& Info) { return std::string(Info.param.Case); });

} // namespace
} // namespace stage::test
