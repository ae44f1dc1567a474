#include "OmfBuilder.h"

#include "TestSupport.h"
#include "Utils.h"
#include "omf/OmfFormat.h"
#include "omf/OmfReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <stdexcept>
#include <tuple>

using namespace ferrule::test;
using namespace omftest;
using testing::ElementsAre;

namespace {

// Dates as the session's cache would give them; names not listed have none.
const std::map<std::string, int32_t> CurrentDates = {
    {"a.cpp", Jan2020}, {"a.h", Feb2020}, {"b.h", Mar2021}, {"h", Feb2020}, {"z", 0}};

// A name that is not listed gives -1, the value for a file without a date. The entry z is listed
// with 0, which is a date like any other and matches a record read without one.
int32_t CurrentDate(const std::string& Name) {
    auto it = CurrentDates.find(Name);
    return it == CurrentDates.end() ? -1 : it->second;
}

// An object as the compiler writes it, every date current.
const std::string Fresh = Join({
    Theadr("a.cpp"),
    Dependency("a.cpp", Jan2020),
    Dependency("a.h", Feb2020),
    DependencyEnd(),
    Modend(),
});

// The start of an object, up to where the end of its dependency list would
// follow.
const std::string Body = Join({
    Theadr("a.cpp"),
    Dependency("a.cpp", Jan2020),
    Dependency("a.h", Feb2020),
});

class ObjectFiles : public testing::Test {
protected:
    // Each call overwrites the same x.obj, so after a second call the path returned by the first
    // leads to the new bytes.
    std::string Object(const std::string& Bytes) {
        Scratch.Write("x.obj", Bytes);
        return Scratch / "x.obj";
    }

    ScratchDir Scratch;
};

// ---- Staleness of whole objects ------------------------------------------------

struct StaleCase {
    const char* Name;
    std::string Bytes;
    std::string Expected; // expected option text
    bool Stale;
};

void PrintTo(const StaleCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// The cut positions follow from the record layout: 3 bytes of type and length, 2 of comment type
// and class, 4 of date, 1 of name length, then the name. Keeping 7 bytes of the b.h record
// therefore leaves 2 of its 4 date bytes, and keeping 11 leaves one letter of the name. The file
// under 20 bytes has 13: 8 for the dateless record and 5 for MODEND. It has no room for a trailer,
// so the expected -O2 is never compared.
std::vector<StaleCase> StaleCases() {
    return {
        {"AllDatesMatch", Fresh, "", false},
        {"NoDependencyRecord", Join({Theadr("a.cpp"), Modend()}), "", true},
        {"NoDependencyButMatchingOptions", WithOptions(Join({Theadr("a.cpp"), Modend()}), {"-O2"}),
         "-O2", true},
        {"EmptyFile", "", "", true},
        {"RecordedFileNowOlder",
         Join({Theadr("a.cpp"), Dependency("a.h", Mar2021), DependencyEnd(), Modend()}), "", true},
        {"RecordedFileNowNewer",
         Join({Theadr("a.cpp"), Dependency("a.h", Jan2020), DependencyEnd(), Modend()}), "", true},
        {"RecordedFileVanished",
         Join({Theadr("a.cpp"), Dependency("gone.h", Jan2020), DependencyEnd(), Modend()}), "",
         true},
        {"VanishedFileAgainstRecordedMinusOne",
         Join({Theadr("a.cpp"), Dependency("gone.h", -1), DependencyEnd(), Modend()}), "", true},
        {"DuplicateDependencies",
         Join({Body, Dependency("a.h", Feb2020), DependencyEnd(), Modend()}), "", false},
        {"DatelessDependencyReadsAsZero",
         Join({Theadr("a.cpp"), DatelessDependency('z'), DependencyEnd(), Modend()}), "", false},
        {"DatelessDependencyAgainstRealDate",
         Join({Theadr("a.cpp"), DatelessDependency('h'), DependencyEnd(), Modend()}), "", true},
        {"EmptyDependencyRecordEndsTheComparison",
         Join({Body, DependencyEnd(), Dependency("gone.h", Jan2020), Modend()}), "", false},
        {"OtherRecordsAndCommentsSkippedByLength",
         Join({
             Theadr("a.cpp"),
             Record(0x96, Raw({0x88, 0x05, 0x00, 0x00, 0xE9})), // LNAMES that look like a header
             Comment(0x9F, "default library"),
             Comment(0xFF, Raw({0x01, 0x05, 'x'})), // class 0xFF without the option marker
             Dependency("a.h", Feb2020),
             DependencyEnd(),
             Modend(),
         }),
         "", false},
        {"ModendEndsAListWithoutEndMarker", Join({Body, Modend()}), "", false},
        {"Modend32EndsTheModuleToo", Join({Body, DependencyEnd(), Record(0x8B, U8(0x00))}), "",
         false},
        // What an interrupted write leaves: whole records, but no MODEND.
        {"EndsAfterWholeRecordsWithoutModend", Body, "", true},
        {"EndsBehindTheListWithoutModend", Join({Body, DependencyEnd()}), "", true},
        {"RecordsBehindModend", Join({Fresh, Theadr("b.cpp")}), "", true},
        {"CutInsideRecordHeader", Join({Body, Modend().substr(0, 2)}), "", true},
        {"CutInsideDependencyDate", Join({Body, Dependency("b.h", Mar2021).substr(0, 7)}), "",
         true},
        {"CutInsideDependencyName", Join({Body, Dependency("b.h", Mar2021).substr(0, 11)}), "",
         true},
        {"FileUnder20BytesReadFromItsStart", Join({DatelessDependency('z'), Modend()}), "-O2",
         false},

        {"MatchingOptions", WithOptions(Fresh, {"-O2 -DX"}), "-O2 -DX", false},
        {"OptionsInAnotherOrder", WithOptions(Fresh, {"-DX -O2"}), "-O2 -DX", false},
        {"OptionsJoinedOverRecords", WithOptions(Fresh, {"-O2 ", "-DX"}), "-O2 -DX", false},
        {"OptionsDifferInLetterCase", WithOptions(Fresh, {"-o2 -DX"}), "-O2 -DX", true},
        {"OptionsDifferInLength", WithOptions(Fresh, {"-O2"}), "-O2 -DX", true},
        {"EmptyExpectedTextAcceptsAnyOptions", WithOptions(Fresh, {"-O2"}), "", false},
        {"EmptyTrailerAgainstExpectedText", WithOptions(Fresh, {}), "-O2", true},
        {"EmptyTrailerAgainstEmptyText", WithOptions(Fresh, {}), "", false},
        {"NoTrailerJudgedByDependenciesAlone", Fresh, "-O2", false},
        {"MatchingOptionsButStaleDependency",
         WithOptions(Join({Theadr("a.cpp"), Dependency("a.h", Jan2020), DependencyEnd(), Modend()}),
                     {"-O2"}),
         "-O2", true},
        {"OptionRecordsInFrontOfDependenciesDiffer",
         Join({Theadr("a.cpp"), OptionRecord("-O1"), Dependency("a.h", Feb2020), DependencyEnd(),
               Modend()}),
         "-O2", true},
        {"OptionRecordsInFrontOfDependenciesMatch",
         Join({Theadr("a.cpp"), OptionRecord("-O2"), Dependency("a.h", Feb2020), DependencyEnd(),
               Modend()}),
         "-O2", false},
        // Passed by its length on the way to MODEND, never read.
        {"OptionRecordBehindTheListIsNotRead",
         Join({Fresh.substr(0, Fresh.size() - Modend().size()), OptionRecord("-O2"), Modend()}),
         "-O1", false},
        {"TrailerOffsetBeyondTheEnd", Join({Fresh, OptionRecord("-O2"), Trailer(1000000)}), "-O2",
         true},
    };
}

// The object behind records that carry nothing for the reader, enough of them
// to pass the size up to which objects are read with one read; a trailer's
// offset moves with the records it points at.
std::string Padded(const std::string& Bytes) {
    std::string pad;
    // The loop ends only above the limit, so even an empty object passes it once padded. Each
    // record adds 60004 bytes, and its content stays below what the 16-bit length can hold.
    while (pad.size() <= TOmfFile::WholeReadLimit)
        pad += Record(0xA0, std::string(60000, '\0'));
    std::string padded = pad + Bytes;
    // A shorter object cannot hold a trailer, and taking its last 16 bytes would start in front of
    // the string.
    if (Bytes.size() >= 16) {
        const auto* last = reinterpret_cast<const uint8_t*>(Bytes.data() + Bytes.size() - 16);
        int64_t offset = Omf::ParseOptionTrailer(last);
        // A negative result means that the last 16 bytes are no trailer, and the object is then
        // padded unchanged. Otherwise the offset, which sits in the 8 bytes before the final check
        // byte, grows by the padding: 100 becomes 100 plus the pad size. Without this it would
        // point into the padding.
        if (offset >= 0)
            padded.replace(padded.size() - 9, 8, I64(offset + int64_t(pad.size())));
    }
    return padded;
}

// Each object as it is, read with one read, and padded past that size, read
// through the buffered stream.
class Staleness : public ObjectFiles,
                  public testing::WithParamInterface<std::tuple<StaleCase, bool>> {};

TEST_P(Staleness, OfObject) {
    const StaleCase& c = std::get<0>(GetParam());
    const std::string bytes = std::get<1>(GetParam()) ? Padded(c.Bytes) : c.Bytes;
    EXPECT_EQ(IsObjectStale(Object(bytes), c.Expected, CurrentDate), c.Stale);
}

INSTANTIATE_TEST_SUITE_P(Objects, Staleness,
                         testing::Combine(testing::ValuesIn(StaleCases()), testing::Bool()),
                         [](const auto& Info) {
                             // Each case runs twice under one name, and test names within a suite
                             // must differ, hence the suffix for the padded run.
                             return std::string(std::get<0>(Info.param).Name) +
                                    (std::get<1>(Info.param) ? "_Large" : "");
                         });

// Logs every call; refuses the call numbered StopAt (from 0).
class RecordingHandler : public TDepHandler {
public:
    // The default of -1 equals no call number, so such a handler accepts everything and the walk
    // is never stopped by it.
    explicit RecordingHandler(int StopAt = -1) : FStopAt(StopAt) {}

    // The recorded date is left out of the log, so tests with this handler can use any date.
    bool CheckDependency(const std::string& FileName, int32_t) override {
        return Log("dep " + FileName);
    }
    bool CheckOptions(const std::string& OptionsText) override {
        return Log("options " + OptionsText);
    }

    std::vector<std::string> Calls;

private:
    bool Log(const std::string& Call) {
        Calls.push_back(Call);
        // The call is already in the list here, so its number is the size minus one. With StopAt 0
        // the first call makes the size 1, and 0 equals StopAt, so it is refused; later calls
        // would be accepted again.
        return int(Calls.size()) - 1 != FStopAt;
    }
    int FStopAt;
};

// ---- A damaged trailer is ignored ----------------------------------------------

// A complete object with the expected options behind a trailer. A trailer that
// is ignored leaves option records behind MODEND where the file should end,
// so the object is no longer complete and is stale.
const std::string WithTrailer = WithOptions(Fresh, {"-O1"});

struct TrailerDamage {
    const char* Name;
    int Byte;       // index in the trailer to change, or -1
    int64_t Offset; // stored offset when Byte is -1
    bool Accepted;  // the trailer counts: the options it points at are judged first
    bool Stale;
};

void PrintTo(const TrailerDamage& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class DamagedTrailer : public ObjectFiles, public testing::WithParamInterface<TrailerDamage> {};

TEST_P(DamagedTrailer, IsIgnored) {
    std::string bytes = WithTrailer;
    size_t trailer = bytes.size() - 16;
    if (GetParam().Byte >= 0)
        bytes[trailer + GetParam().Byte] ^= 0x01;
    else
        bytes.replace(trailer + 7, 8, I64(GetParam().Offset));
    RecordingHandler handler;
    TOmfFile object(Object(bytes), &handler);
    EXPECT_EQ(!handler.Calls.empty() && handler.Calls.front().rfind("options ", 0) == 0,
              GetParam().Accepted);
    EXPECT_EQ(IsObjectStale(Object(bytes), "-O1", CurrentDate), GetParam().Stale);
}

INSTANTIATE_TEST_SUITE_P(
    Trailers, DamagedTrailer,
    testing::Values(TrailerDamage{"Intact", -1, int64_t(Fresh.size()), true, false},
                    TrailerDamage{"RecordType", 0, 0, false, true},
                    TrailerDamage{"LengthLow", 1, 0, false, true},
                    TrailerDamage{"LengthHigh", 2, 0, false, true},
                    TrailerDamage{"CommentType", 3, 0, false, true},
                    TrailerDamage{"CommentClass", 4, 0, false, true},
                    TrailerDamage{"Marker", 5, 0, false, true},
                    TrailerDamage{"TextLength", 6, 0, false, true},
                    TrailerDamage{"CheckByte", 15, 0, false, true},
                    TrailerDamage{"OffsetThree", -1, 3, false, true},
                    // Accepted, but the records at offset 4 are the
                    // module's, not option records up to the trailer.
                    TrailerDamage{"OffsetFourPointsIntoTheModule", -1, 4, false, true},
                    TrailerDamage{"OffsetNegative", -1, -1, false, true},
                    TrailerDamage{"OffsetLowest", -1, INT64_MIN, false, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- What the walk reads, and in which order -------------------------------------

TEST_F(ObjectFiles, WithoutHandlerEverythingUpToTheEndMarkerIsCollected) {
    // With no handler nothing is judged, so the walk cannot be stopped early. The end marker is
    // not listed as a dependency, which leaves two entries, and the texts of both option records
    // are joined in file order without a separator; the blank comes from the first piece.
    TOmfFile object(Object(WithOptions(Fresh, {"-O2 ", "-DX"})), nullptr);
    ASSERT_EQ(object.Dependencies().size(), 2u);
    EXPECT_EQ(object.Dependencies()[0].FileName, "a.cpp");
    EXPECT_EQ(object.Dependencies()[0].Date, Jan2020);
    EXPECT_EQ(object.Dependencies()[1].FileName, "a.h");
    EXPECT_EQ(object.Dependencies()[1].Date, Feb2020);
    EXPECT_EQ(object.OptionsText(), "-O2 -DX");
    EXPECT_FALSE(object.Truncated());
    EXPECT_TRUE(object.Complete());
}

TEST_F(ObjectFiles, TrailerOptionsAreJudgedBeforeTheDependencies) {
    RecordingHandler handler;
    TOmfFile object(Object(WithOptions(Fresh, {"-O2"})), &handler);
    ASSERT_FALSE(handler.Calls.empty());
    EXPECT_EQ(handler.Calls.front(), "options -O2");
    std::vector<std::string> dependencies;
    // Only dependency calls are compared, because the collected options may be offered again at
    // later comment records and would appear between them.
    for (const std::string& call : handler.Calls)
        if (call.rfind("dep ", 0) == 0)
            dependencies.push_back(call);
    EXPECT_THAT(dependencies, ElementsAre("dep a.cpp", "dep a.h"));
}

TEST_F(ObjectFiles, RefusedTrailerOptionsLeaveTheStartUnread) {
    // Refuses call number 0, which is the options check when a trailer is present.
    RecordingHandler handler(0);
    TOmfFile object(Object(WithOptions(Fresh, {"-O2"})), &handler);
    EXPECT_THAT(handler.Calls, ElementsAre("options -O2"));
    // The current dates would have matched, so an empty list shows that the refusal ended the
    // reading before the first dependency.
    EXPECT_TRUE(object.Dependencies().empty());
}

TEST_F(ObjectFiles, OptionsInFrontAreOfferedAtTheNextOtherComment) {
    // There is no trailer here, so the options are met on the way through the file. They are
    // offered when the dependency record arrives, ahead of the dependency itself.
    RecordingHandler handler;
    TOmfFile object(
        Object(Join({OptionRecord("-O2"), Comment(0x00, "translator"), Dependency("a.h", 1)})),
        &handler);
    // The translator comment (class 0x00) does not trigger the check.
    EXPECT_THAT(handler.Calls, ElementsAre("options -O2", "dep a.h"));
}

TEST_F(ObjectFiles, ListHoldsTheRecordsReadUpToTheMismatch) {
    // The empty expected text accepts any options, so only a date can mark this object out of
    // date.
    TCheckDepHandler handler("", CurrentDate);
    TOmfFile object(Object(Join({
                        Theadr("a.cpp"),
                        Dependency("a.cpp", Jan2020),
                        Dependency("a.h", Jan2020), // a.h is newer now
                        Dependency("b.h", Mar2021),
                        DependencyEnd(),
                    })),
                    &handler);
    EXPECT_TRUE(handler.OutOfDate());
    // The mismatching a.h is stored before the walk stops, and b.h behind it is not reached
    // although its date is current.
    ASSERT_EQ(object.Dependencies().size(), 2u);
    EXPECT_EQ(object.Dependencies()[1].FileName, "a.h");
}

// The last 16 bytes form an accepted trailer in both files; only the file of
// 20 bytes has room for it to count.
TEST_F(ObjectFiles, TrailerCountsFromTwentyBytes) {
    RecordingHandler twenty;
    // An empty record takes 4 bytes, which with the trailer makes 20. Offset 4 is the trailer's
    // own position, so there are no option records and the text offered is empty.
    TOmfFile withRoom(Object(Join({Record(0x80, ""), Trailer(4)})), &twenty);
    EXPECT_THAT(twenty.Calls, ElementsAre("options "));

    RecordingHandler nineteen;
    // Three bytes written by hand make the file 19 bytes long, one too few; Record cannot produce
    // this, as its shortest result has 4.
    TOmfFile tooSmall(Object(Join({Raw({0x80, 0x00, 0x00}), Trailer(4)})), &nineteen);
    EXPECT_THAT(nineteen.Calls, ElementsAre());
}

// ---- Files that cannot be read ----------------------------------------------------

TEST_F(ObjectFiles, MissingObjectIsStale) {
    EXPECT_TRUE(IsObjectStale(Scratch / "none.obj", "", CurrentDate));
}

TEST_F(ObjectFiles, DirectoryIsStale) {
    // Writing a file below x.obj makes x.obj itself a directory, so the path exists but cannot be
    // read as an object.
    Scratch.Write("x.obj\\inner", "");
    EXPECT_TRUE(IsObjectStale(Scratch / "x.obj", "", CurrentDate));
}

TEST_F(ObjectFiles, ObjectLockedByAnotherWriterIsStale) {
    std::string name = Object(Fresh);
    // A share mode of 0 makes every other attempt to open the file fail until this handle is
    // closed.
    HANDLE locked = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(IsObjectStale(name, "", CurrentDate));
    CloseHandle(locked);
    // The same bytes are fresh once the handle is closed, so the lock alone caused the stale
    // verdict. Without closing it first, this check would fail.
    EXPECT_FALSE(IsObjectStale(name, "", CurrentDate));
}

TEST_F(ObjectFiles, FailingDateFunctionMakesStaleWithoutRaising) {
    // The return type must be written out, since a lambda that only throws would otherwise return
    // void and not fit the date function.
    auto failing = [](const std::string&) -> int32_t { throw std::runtime_error("no date"); };
    EXPECT_TRUE(IsObjectStale(Object(Fresh), "", failing));
}

// ---- Dates from the disk ------------------------------------------------------------

// Without a date function the files' own time stamps count.
TEST_F(ObjectFiles, FileDatesWithoutDateFunction) {
    // The dependency carries the full path, because without a date function the name itself is
    // looked up on disk. Its length is stored in one byte, so the scratch path must stay within
    // 255 characters.
    std::string header = Scratch / "a.h";
    Scratch.Write("a.h", "int a;\n");
    Scratch.SetTime("a.h", 2020, 1, 1, 10);
    // The recorded date is read back from the file rather than written as a constant, so it passes
    // through the same conversion as the later comparison, whatever the time zone.
    int32_t recorded = FileTimeStamp(header);
    // With -1 recorded, the object would be stale from the start and the checks below would prove
    // nothing.
    ASSERT_NE(recorded, -1);
    std::string object =
        Object(Join({Theadr("a.cpp"), Dependency(header, recorded), DependencyEnd(), Modend()}));
    EXPECT_FALSE(IsObjectStale(object, "", nullptr));

    Scratch.SetTime("a.h", 2019, 12, 31, 10);
    EXPECT_TRUE(IsObjectStale(object, "", nullptr)) << "older";
    // Two seconds is the smallest step a DOS time can express; a change of one second could be
    // lost in rounding.
    Scratch.SetTime("a.h", 2020, 1, 1, 10, 0, 2);
    EXPECT_TRUE(IsObjectStale(object, "", nullptr)) << "newer";
    Scratch.Remove("a.h");
    EXPECT_TRUE(IsObjectStale(object, "", nullptr)) << "vanished";
}

// The DOS stamp holds two seconds; within them, the full times tell whether
// the dependency was written after the object.
TEST_F(ObjectFiles, DependencyWrittenAfterTheObjectWithinItsStamp) {
    std::string header = Scratch / "a.h";
    Scratch.Write("a.h", "int a;\n");
    Scratch.SetTime("a.h", 2020, 1, 1, 10, 0, 0, 100);
    const int32_t recorded = FileTimeStamp(header);
    std::string object =
        Object(Join({Theadr("a.cpp"), Dependency(header, recorded), DependencyEnd(), Modend()}));
    Scratch.SetTime("x.obj", 2020, 1, 1, 10, 0, 0, 500);
    EXPECT_FALSE(IsObjectStale(object, "", nullptr)) << "written before the object";

    Scratch.SetTime("a.h", 2020, 1, 1, 10, 0, 1, 900);
    ASSERT_EQ(FileTimeStamp(header), recorded) << "the same two seconds";
    EXPECT_TRUE(IsObjectStale(object, "", nullptr)) << "written after the object";
    // A date function that knows dates alone judges by them alone.
    EXPECT_FALSE(IsObjectStale(object, "", [&](const std::string&) { return recorded; }));
    // With the full time from the caller, as the session passes it.
    EXPECT_TRUE(
        IsObjectStale(object, "", [&](const std::string& Name) { return FileStamp(Name); }));
}

} // namespace
