/*
 * Tests a stream that delivers a given text ahead of a file's content, after the byte order mark
 * if there is one, and turns UTF-16 and UTF-32 files into UTF-8. The fixture writes a scratch file
 * and opens it, a stream is built over the handle, and what it delivers is compared with the
 * expected bytes. Further tests cover seeking, sizes and the handle staying open. The last part
 * checks that CreateSourceReadStream picks the decoding stream just for UTF-16 and UTF-32 files.
 */
#include "StreamTestFiles.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ferrule::test;

namespace {

const std::string Mark = Bytes({0xEF, 0xBB, 0xBF});
const std::string Line = "#include \"a.h\"\r\n";

// File and Content may hold zero bytes. Such values are built with Bytes or Utf16LE, since a
// std::string made from a plain literal stops at the first zero.
struct MarkCase {
    const char* Name;
    std::string File;
    std::string Text;
    TSourceEncoding Encoding;
    std::string Content;
};

// Writes the mark FF FE and then each unit with its low byte first, so U+20AC becomes AC 20. A
// character above U+FFFF is already two units in Text and gives four bytes.
std::string Utf16LE(const std::u16string& Text) {
    std::string bytes = Bytes({0xFF, 0xFE});
    for (char16_t unit : Text)
        bytes += Bytes({unit & 0xFF, unit >> 8});
    return bytes;
}

class InjectStreamFile : public testing::Test {
protected:
    // The file written and opened; the handle closes with the fixture.
    HANDLE Open(const std::string& Content) {
        // Open can serve one file per test. A second call would write while the first handle is
        // still held in File, and that handle shares the file for reading only, so Write would
        // throw.
        Scratch.Write("a.cpp", Content);
        File = std::make_unique<ScopedHandle>(OpenForReading(Scratch / "a.cpp"));
        return File->Get();
    }

    // Scratch must stay declared before File. Members are destroyed in reverse order, so the
    // handle closes first and the folder's destructor can then delete the file.
    ScratchDir Scratch;
    std::unique_ptr<ScopedHandle> File;
};

class ByteOrderMarks : public InjectStreamFile, public testing::WithParamInterface<MarkCase> {};

TEST_P(ByteOrderMarks, DeliverTextThenFileAsSingleByteOrUtf8) {
    const MarkCase& c = GetParam();
    TInjectStream stream(Open(c.File), c.Text);
    // Asked before the first read, so the constructor must already have recognised the mark.
    EXPECT_EQ(stream.Encoding(), c.Encoding);
    // Odd reads cross the end of the text inside a read.
    EXPECT_EQ(ReadAll(stream, 3), c.Content);
    // Relies on the order of TSourceEncoding: seNone and seUtf8 must come before seUtf16BE, and
    // the other UTF-16 and UTF-32 values after it. The converted size counts the mark and the
    // injected text as well as the file.
    bool converted = c.Encoding >= seUtf16BE;
    EXPECT_EQ(stream.ConvertedSize(), converted ? int32_t(c.Content.size()) : 0);
    EXPECT_EQ(stream.Size(), int64_t(c.Content.size()));
}

// Surrogates are converted one unit at a time: U+1F600 is D83D DE00 and gives ED A0 BD ED B8 80,
// six bytes instead of the four of standard UTF-8, and the UTF-32 form must give the same. Bytes
// too few for a whole unit at the end of a file are dropped. FF FE with nothing after it counts as
// UTF-32, but FF FE 41 as UTF-16. In a UTF-8 file the injected byte E9 becomes C3 A9, while a file
// without a mark gets the text unchanged.
INSTANTIATE_TEST_SUITE_P(
    Files, ByteOrderMarks,
    testing::Values(
        MarkCase{"NoMark", "int x;\r\n", Line, seNone, Line + "int x;\r\n"},
        MarkCase{"Utf8", Mark + "int x;", "#include \"\xE9.h\"\r\n", seUtf8,
                 Mark + "#include \"\xC3\xA9.h\"\r\nint x;"},
        MarkCase{"Utf8MarkAlone", Mark, Line, seUtf8, Mark + Line},
        MarkCase{"HalfAUtf8Mark", Bytes({0xEF, 0xBB, 0x41, 0x42}), Line, seNone,
                 Line + Bytes({0xEF, 0xBB, 0x41, 0x42})},
        MarkCase{"TwoBytesOfAUtf8Mark", Bytes({0xEF, 0xBB}), "", seNone, Bytes({0xEF, 0xBB})},
        MarkCase{"Utf16LE", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}), Line, seUtf16LE,
                 Mark + Line + "AB"},
        MarkCase{"Utf16LEWideUnits", Utf16LE(u"\u00E9\u20AC"), "", seUtf16LE,
                 Mark + "\xC3\xA9\xE2\x82\xAC"},
        MarkCase{"Utf16LESurrogatesUnitByUnit", Utf16LE(u"\U0001F600"), "", seUtf16LE,
                 Mark + "\xED\xA0\xBD\xED\xB8\x80"},
        MarkCase{"Utf16LEOddLength", Bytes({0xFF, 0xFE, 0x41, 0x00, 0x42}), "", seUtf16LE,
                 Mark + "A"},
        MarkCase{"Utf16LEOneOddByte", Bytes({0xFF, 0xFE, 0x41}), "", seUtf16LE, Mark},
        MarkCase{"Utf16BE", Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0xE9, 0x00}), Line, seUtf16BE,
                 Mark + Line + "A\xC3\xA9"},
        MarkCase{"FFFEAloneIsUtf32", Bytes({0xFF, 0xFE}), Line, seUtf32LE, Mark + Line},
        MarkCase{"Utf32LE", Bytes({0xFF, 0xFE, 0, 0, 'A', 0, 0, 0, 'B', 0, 0, 0, 'C', 0, 0, 0}), "",
                 seUtf32LE, Mark + "ABC"},
        MarkCase{"Utf32LEOddLength", Bytes({0xFF, 0xFE, 0, 0, 'A', 0, 0, 0, 'B', 0, 0}), "",
                 seUtf32LE, Mark + "A"},
        MarkCase{"Utf32BE", Bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'A', 0, 0, 0x20, 0xAC}), Line,
                 seUtf32BE, Mark + Line + "A\xE2\x82\xAC"},
        MarkCase{"Utf32AboveFFFFBecomesASurrogatePair",
                 Bytes({0xFF, 0xFE, 0, 0, 0x00, 0xF6, 0x01, 0x00}), "", seUtf32LE,
                 Mark + "\xED\xA0\xBD\xED\xB8\x80"},
        MarkCase{"Utf32BeyondUnicodeBecomesReplacement",
                 Bytes({0xFF, 0xFE, 0, 0, 0x00, 0x00, 0x11, 0x00}), "", seUtf32LE,
                 Mark + "\xEF\xBF\xBD"},
        MarkCase{"TwoZerosWithoutUtf32Mark", Bytes({0, 0, 0x41, 0x42, 0x43}), Line, seNone,
                 Line + Bytes({0, 0, 0x41, 0x42, 0x43})},
        MarkCase{"OneByte", "x", Line, seNone, Line + "x"},
        MarkCase{"EmptyFileWithText", "", Line, seNone, Line},
        MarkCase{"EmptyFileAndText", "", "", seNone, ""}),
    [](const testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.Name); });

TEST_F(InjectStreamFile, Utf16AboveTheChunkSizeIsConvertedWhole) {
    std::u16string text;
    std::string expected = Mark;
    // Every 1000th unit takes two bytes in UTF-8, so output offsets drift away from unit counts.
    // The expected size is 3 for the mark, 69930 single bytes and 70 pairs, 70073 in all.
    for (int i = 0; i < 70000; ++i) {
        bool wide = i % 1000 == 999;
        text += wide ? u'\u00E9' : static_cast<char16_t>('a' + i % 26);
        expected += wide ? std::string("\xC3\xA9") : std::string(1, 'a' + i % 26);
    }
    TInjectStream stream(Open(Utf16LE(text)), "");
    std::string content = ReadAll(stream);
    EXPECT_EQ(content.size(), expected.size());
    EXPECT_TRUE(content == expected);
}

TEST_F(InjectStreamFile, SeekAgainDeliversTheSameContent) {
    std::string file = Pattern(10000, 1);
    TInjectStream stream(Open(file), Line);
    std::string first = ReadAll(stream, 1000);
    ASSERT_TRUE(first == Line + file);
    char skip[5];
    // Reading 5 of the 16 bytes of Line stops inside the injected text, so the next seek has to
    // rewind the text as well as the file.
    stream.Seek(0, soBeginning);
    stream.Read(skip, 5);
    EXPECT_EQ(stream.Seek(0, soBeginning), 0);
    // Reads of 777 instead of 1000 put the read boundaries in other places, yet the content must
    // not change.
    EXPECT_TRUE(ReadAll(stream, 777) == first);
    EXPECT_EQ(stream.Size(), int64_t(Line.size() + file.size()));
}

// The stream is "ab0123456789", 12 bytes long. Rows run in order: the read at 5 ends at 9, so -3
// from there gives 6. A target before the start becomes 0, while one past the end is kept and
// reads nothing.
TEST_F(InjectStreamFile, SeekTargetsInTextAndFile) {
    TInjectStream stream(Open("0123456789"), "ab");
    char got[4] = {};
    struct {
        int64_t Offset;
        TSeekOrigin Origin;
        int64_t Target;
        std::string Next;
    } rows[] = {
        {1, soBeginning, 1, "b012"}, {5, soBeginning, 5, "3456"}, {-3, soCurrent, 6, "4567"},
        {-2, soEnd, 10, "89"},       {-50, soEnd, 0, "ab01"},     {-50, soBeginning, 0, "ab01"},
        {20, soBeginning, 20, ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(stream.Seek(row.Offset, row.Origin), row.Target) << row.Offset;
        int32_t n = stream.Read(got, 4);
        EXPECT_EQ(std::string(got, n), row.Next) << row.Offset << " from " << row.Origin;
    }
}

TEST_F(InjectStreamFile, LeavesTheHandleOpen) {
    HANDLE handle = Open("abc");
    delete new TInjectStream(handle, Line);
    // Reading through the handle after the stream is deleted works only if the stream did not
    // close it.
    EXPECT_EQ(ReadFromStart(handle), "abc");
}

} // namespace

// ---- Read streams of the files the compiler opens ----------------------------

struct SourceCase {
    const char* Name;
    std::string File;
    // Whether the stream created must be a TInjectStream.
    bool Decoded;
    std::string Content;
};

class SourceReadStreams : public InjectStreamFile,
                          public testing::WithParamInterface<SourceCase> {};

TEST_P(SourceReadStreams, DecodeOnlyUtf16AndUtf32) {
    const SourceCase& c = GetParam();
    // The stream belongs to the test and the handle to the fixture, so the stream goes first.
    std::unique_ptr<TStream> stream(CreateSourceReadStream(Open(c.File)));
    EXPECT_EQ(dynamic_cast<TInjectStream*>(stream.get()) != nullptr, c.Decoded);
    EXPECT_EQ(ReadAll(*stream, 5), c.Content);
    EXPECT_EQ(stream->Size(), int64_t(c.Content.size()));
}

// Decoded files come out with a UTF-8 mark in front. The others must come through byte for byte,
// including incomplete marks and a UTF-8 mark.
INSTANTIATE_TEST_SUITE_P(
    Files, SourceReadStreams,
    testing::Values(
        SourceCase{"Ansi", "int \xE9;\r\n", false, "int \xE9;\r\n"},
        SourceCase{"Utf8WithMark", Mark + "int x;", false, Mark + "int x;"},
        SourceCase{"HalfAUtf8Mark", Bytes({0xEF, 0xBB, 0x41}), false, Bytes({0xEF, 0xBB, 0x41})},
        SourceCase{"TwoZeros", Bytes({0, 0, 0x41}), false, Bytes({0, 0, 0x41})},
        SourceCase{"OneByte", "x", false, "x"}, SourceCase{"Empty", "", false, ""},
        SourceCase{"Utf16LE", Utf16LE(u"int \u00E9;"), true, Mark + "int \xC3\xA9;"},
        SourceCase{"Utf16BE", Bytes({0xFE, 0xFF, 0x00, 'i', 0x00, ';'}), true, Mark + "i;"},
        SourceCase{"Utf32LE", Bytes({0xFF, 0xFE, 0, 0, 'i', 0, 0, 0, ';', 0, 0, 0}), true,
                   Mark + "i;"},
        SourceCase{"Utf32BE", Bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 'i', 0, 0, 0, ';'}), true,
                   Mark + "i;"}),
    [](const testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.Name); });
