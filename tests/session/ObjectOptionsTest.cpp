// The option text objects are judged by, and the option records that carry it
// at the end of an object file.
#include "SessionFixture.h"
#include "omf/OmfReader.h"
#include "streams/FileStreams.h"

namespace {

using ferrule::test::ScratchDir;

// ---- The expected option text -------------------------------------------------

struct ExpectedTextCase {
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* Name;
    const char* CommandLine;
    // The dependency options come first, then each list option behind a blank, with paths in
    // quotes and several defines in one option: -DX=1 -DY gives -DX=1;Y. When no dependency option
    // precedes them, the leading blank goes. A forced include shows up twice, as a bare name among
    // the dependency options and as -FI with quotes.
    const char* Expected;
};

void PrintTo(const ExpectedTextCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ExpectedOptionText : public SessionFixture,
                           public testing::WithParamInterface<ExpectedTextCase> {};

// The list options come from the compile loop; no library is bound, so the
// loop only builds them.
TEST_P(ExpectedOptionText, JoinsTheDependencyAndCheckOptions) {
    TRecordingSession& s = Parse(GetParam().CommandLine);
    s.CompileAll();
    EXPECT_EQ(s.ExpectedOptionText(), GetParam().Expected);
}

// Without comp32x.dll the list options are joined with ";".
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ExpectedOptionText,
    testing::Values(ExpectedTextCase{"NoOptions", "a.cpp", ""},
                    ExpectedTextCase{"IgnoredOptionsDropOut", "-c -q -w-par -jb -O2 a.cpp", "-O2"},
                    ExpectedTextCase{"ListOptionsFollow", "-O2 -Iinc -DX=1 -DY -UZ a.cpp",
                                     "-O2 -I\"inc\" -DX=1;Y -UZ"},
                    ExpectedTextCase{"ListOptionsAloneLoseTheirBlank", "-DX a.cpp", "-DX"},
                    ExpectedTextCase{"LibraryPathsWhenLinking", "-Llib a.cpp", "-L\"lib\""},
                    ExpectedTextCase{"NoLibraryPathsWhenCompilingOnly", "-c -Llib a.cpp", ""},
                    ExpectedTextCase{"ForcedIncludesTwice", "-FIpre.h a.cpp",
                                     "pre.h -FI\"pre.h\""}),
    [](const testing::TestParamInfo<ExpectedTextCase>& Info) {
        return std::string(Info.param.Name);
    });

// ---- Option records in a file -------------------------------------------------

// An object file opened for reading and writing, positioned at its end.
class AppendedObject {
public:
    // The file must exist already, and share mode 0 shuts out other opens until the destructor has
    // closed the handle.
    explicit AppendedObject(const std::string& FileName)
        : FHandle(CreateFileA(FileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)),
          FStream(FHandle) {
        // New records go behind the content, where this leaves the position.
        FStream.Seek(0, soEnd);
    }
    ~AppendedObject() { CloseHandle(FHandle); }
    TStream& Stream() { return FStream; }

private:
    // Declared before FStream because members are initialised in this order and the stream is
    // built from the handle.
    HANDLE FHandle;
    THandleStream FStream;
};

struct RecordHeader {
    // Counts the bytes behind the field itself, which is Count + 5: 260 for 255 text bytes. The
    // whole record takes Count + 8.
    size_t Length; // the record's length field
    size_t Count;  // text bytes it carries
};

// The option records behind Offset and the trailer's stored start; every
// check byte is verified on the way.
std::vector<RecordHeader> OptionRecordsAt(const std::string& Bytes, size_t Offset,
                                          int64_t& TrailerStart) {
    // Bytes must hold well-formed records from Offset on, followed by the 16-byte trailer; the
    // walk follows the stored lengths.
    std::vector<RecordHeader> records;
    size_t at = Offset;
    // The trailer takes 16 bytes, so a record follows only while more than that is left.
    while (Bytes.size() - at > 16) {
        // The low byte comes first: 04 01 reads as 4 | 1 << 8 = 260. The casts keep a byte above
        // 0x7F from being sign-extended.
        size_t length = uint8_t(Bytes[at + 1]) | uint8_t(Bytes[at + 2]) << 8;
        size_t count = uint8_t(Bytes[at + 6]);
        uint8_t check = 0;
        // The check byte is the XOR of the two bytes before the text and the text itself, and it
        // is the last byte of the record.
        for (size_t i = at + 5; i < at + 7 + count; ++i)
            check ^= uint8_t(Bytes[i]);
        EXPECT_EQ(uint8_t(Bytes[at + 7 + count]), check) << "record at " << at;
        records.push_back({length, count});
        // The stored length leaves out the first three bytes, up to and including the length
        // field.
        at += 3 + length;
    }
    // The start is stored as eight bytes from offset 7 of the trailer, low byte first, so the loop
    // takes them from the highest down.
    TrailerStart = 0;
    for (int i = 7; i >= 0; --i)
        TrailerStart = TrailerStart << 8 | uint8_t(Bytes[at + 7 + i]);
    EXPECT_EQ(Bytes.size() - at, 16u);
    return records;
}

class OptionRecordFile : public SessionFixture {
protected:
    // A session whose expected option text is Text.
    TRecordingSession& Expecting(const std::string& Text) {
        // Set directly, without a parse. With the check options emptied, the expected text is Text
        // and nothing more.
        Session().FDependencyOptions = Text;
        Session().FCheckOptions = "";
        return Session();
    }
};

TEST_F(OptionRecordFile, LongTextIsSplitAt255BytesBehindTheContent) {
    std::string text;
    for (int i = 0; text.size() < 300; ++i)
        text += "-DNAME" + std::to_string(i) + " ";
    // Cuts the text to exactly 300 characters, which split into 255 and 45.
    text = text.substr(0, 299) + "x";
    Scratch.Write("a.obj", "OBJECT");
    {
        // The inner block closes the handle, which shares nothing, before the file is read back.
        AppendedObject object(At("a.obj"));
        Expecting(text).WriteOptionRecords(object.Stream());
    }
    std::string bytes = Scratch.Read("a.obj");
    EXPECT_EQ(bytes.substr(0, 6), "OBJECT");
    int64_t start = -1;
    auto records = OptionRecordsAt(bytes, 6, start);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Count, 255u);
    EXPECT_EQ(records[0].Length, 260u);
    EXPECT_EQ(records[1].Count, 45u);
    EXPECT_EQ(start, 6);
    // Content 6, records 263 and 53, trailer 16: 338 bytes.
    EXPECT_EQ(bytes.size(), 6 + (255 + 8) + (45 + 8) + 16u);
    // The reader has to join both records into the original text without a gap.
    EXPECT_EQ(TOmfFile(At("a.obj"), nullptr).OptionsText(), text);
}

TEST_F(OptionRecordFile, EmptyTextWritesTheTrailerAlone) {
    Scratch.Write("a.obj", "OBJECT");
    {
        AppendedObject object(At("a.obj"));
        Expecting("").WriteOptionRecords(object.Stream());
    }
    int64_t start = -1;
    // Exactly 16 bytes follow the content, so the walk finds no record and goes straight to the
    // trailer.
    EXPECT_TRUE(OptionRecordsAt(Scratch.Read("a.obj"), 6, start).empty());
    EXPECT_EQ(start, 6);
}

// What AppendOptionRecords does to an existing object file.
struct AppendCase {
    const char* Name;
    // A std::string because the records contain zero bytes, at which a C string would end.
    std::string Content;
    bool Appended;
};

void PrintTo(const AppendCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class AppendOptionRecords : public OptionRecordFile,
                            public testing::WithParamInterface<AppendCase> {};

TEST_P(AppendOptionRecords, OnlyWhereNoTrailerEndsTheFile) {
    const std::string& content = GetParam().Content;
    Scratch.Write("a.obj", content);
    Expecting("-O2 -DX").AppendOptionRecords(At("a.obj"));
    std::string expected = content;
    // The start stored in new records is the old size of the file, since they begin right behind
    // its content.
    if (GetParam().Appended)
        expected += BuildOptionRecords("-O2 -DX", int64_t(content.size()));
    EXPECT_EQ(Scratch.Read("a.obj"), expected);
}

// Its 40 characters match the start of 40 stored in the rows with a valid trailer.
const std::string Body(40, 'o');

// A valid trailer leaves the file unchanged even if it carries no text, so appending twice would
// not stack records on such an object. Files of 0 and 3 bytes are too short for a trailer and get
// their records.
INSTANTIATE_TEST_SUITE_P(
    Objects, AppendOptionRecords,
    testing::Values(AppendCase{"Plain", Body, true}, AppendCase{"ShorterThanATrailer", "obj", true},
                    AppendCase{"Empty", "", true},
                    AppendCase{"AssembledWithRecords", Body + BuildOptionRecords("-B", 40), false},
                    AppendCase{"AssembledWithoutText", Body + BuildOptionRecords("", 40), false},
                    // A stored start below 4 is no trailer.
                    AppendCase{"DamagedTrailer", Body + BuildOptionRecords("", 2), true}),
    [](const testing::TestParamInfo<AppendCase>& Info) { return std::string(Info.param.Name); });

TEST_F(OptionRecordFile, MissingObjectOrFolderIsLeftAlone) {
    CreateDirectoryA(At("dir.obj").c_str(), nullptr);
    EXPECT_NO_THROW(Expecting("-O2").AppendOptionRecords(At("none.obj")));
    // Uses the option text that Expecting set on the session in the line above.
    EXPECT_NO_THROW(Session().AppendOptionRecords(At("dir.obj")));
    EXPECT_FALSE(Scratch.Exists("none.obj"));
    EXPECT_NE(GetFileAttributesA(At("dir.obj").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(OptionRecordFile, ObjectThatCannotBeWrittenRaisesTheOpenError) {
    Scratch.Write("a.obj", "OBJECT");
    // This handle lets others read but not write, so opening the object for writing fails while it
    // is held.
    HANDLE reader = CreateFileA(At("a.obj").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_THROW(Expecting("-O2").AppendOptionRecords(At("a.obj")), EFileOpenError);
    CloseHandle(reader);
    EXPECT_EQ(Scratch.Read("a.obj"), "OBJECT");
}

} // namespace
