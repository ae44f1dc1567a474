// A stored object rewritten into what a compile here writes: dependency
// names and stamps and header names changed, lengths and check bytes right,
// every other byte as it was; bytes that are no whole object refused.
#include "OmfBuilder.h"

#include "TestSupport.h"
#include "omf/ObjectRewrite.h"
#include "omf/OmfReader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace ferrule::test;
using namespace omftest;

namespace {

// At 30 characters this name is 27 longer than "b.h", so a record that takes it grows by 27 bytes.
// The 29 characters of FirstPath shrink to the 6 of "D:\c.h".
const std::string LongName = "C:\\second\\checkout\\include\\b.h";
const std::string FirstPath = "C:\\first\\checkout\\include\\c.h";

// What the callbacks answer for each name; a name not listed is kept.
const std::map<std::string, TDependencyChange> DependencyChanges = {
    {"a.cpp", {std::nullopt, Feb2020}},                  // stamp only
    {"b.h", {LongName, Mar2021}},                        // longer name
    {FirstPath, {std::string("D:\\c.h"), std::nullopt}}, // shorter name
    {"a.h", {std::string("a.h"), Jan2020}},              // the same again
    {"x", {std::string("xy.h"), std::nullopt}},          // no date of its own
    {"n", {std::string("nn"), std::nullopt}},            // no room to grow
    {"long", {std::string(256, 'l'), std::nullopt}},     // no count for it
    {"emptied", {std::string(), Jan2020}},               // would end the list
};
// The second entry gives 256 characters, one more than the single count byte in front of a name
// can hold.
const std::map<std::string, std::string> HeaderChanges = {
    {"C:\\first\\a.cpp", "D:\\w\\a.cpp"},
    {"long.cpp", std::string(256, 'l')},
};

// The recorded stamp plays no part: the answer depends on the exact name alone. An unlisted name
// gets a change with neither name nor stamp, which leaves its record as it was.
TDependencyChange ChangeOf(const std::string& Name, int32_t) {
    auto found = DependencyChanges.find(Name);
    return found == DependencyChanges.end() ? TDependencyChange{} : found->second;
}

// A header name is left alone by returning std::nullopt, not an empty string.
std::optional<std::string> HeaderOf(const std::string& Name) {
    auto found = HeaderChanges.find(Name);
    return found == HeaderChanges.end() ? std::nullopt : std::optional<std::string>(found->second);
}

// Takes a vector, as the case tables hold their records; Join accepts only a braced list.
std::string Joined(const std::vector<std::string>& Records) {
    std::string bytes;
    for (const std::string& record : Records)
        bytes += record;
    return bytes;
}

// Input and Expected are compared only after joining. The split into records is for reading, and
// an element may be loose bytes, such as the two at the end of NothingBehindModend.
struct RewriteCase {
    const char* Name;
    std::vector<std::string> Input;
    std::vector<std::string> Expected;
};

// GoogleTest finds this through the argument's namespace and prints the case name on a failure
// instead of dumping the object's bytes.
void PrintTo(const RewriteCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// 0x82 LHEADR: a library module's header, laid out as THEADR.
std::string Lheadr(const std::string& Name) {
    return Record(0x82, U8(unsigned(Name.size())) + Name);
}

// The stand-in back end's end of the list: a name length of 0 in the content.
const std::string ListEnd = Summed(Comment(0xE9, U8(0)));
// A dependency record of 0xFFFF bytes behind the header: no byte more fits.
const std::string FullRecord = Comment(0xE9, U32(Jan2020) + U8(1) + "n" + std::string(0xFFF6, 'z'));

// A summed dependency record of Name whose check byte is 0: the right sum of
// its bytes, as one record in 256 has it.
std::string SummedToZero(const std::string& Name) {
    // Raising the low stamp byte by one raises the byte sum by one, so 256 stamps that share their
    // upper three bytes reach every remainder and the loop ends. The stamp is whichever fits, so
    // an expected record must not count on Jan2020; the cases use b.h, whose stamp is replaced by
    // Mar2021.
    for (int32_t stamp = Jan2020;; ++stamp) {
        const std::string record = Summed(Dependency(Name, stamp));
        if (record.back() == '\0')
            return record;
    }
}

// Expected is what ChangeOf and HeaderOf make of Input. A record built without Summed has check
// byte 0 and keeps it through a change; a summed one is summed again. In NameLonger the name grows
// from 3 to 30 bytes, so the length field goes from 11 to 38. The 0xE8 comment has the layout and
// name of a dependency and is still copied, because its class is not 0xE9. Objects at namespace
// scope are initialised in the order of their definition, so ListEnd must stay above this table.
const RewriteCase Rewrites[] = {
    {"StampOnly",
     {Theadr("a.cpp"), Dependency("a.cpp", Jan2020), DependencyEnd(), Modend()},
     {Theadr("a.cpp"), Dependency("a.cpp", Feb2020), DependencyEnd(), Modend()}},
    {"StampOnlySummed",
     {Summed(Dependency("a.cpp", Jan2020)), ListEnd, Summed(Modend())},
     {Summed(Dependency("a.cpp", Feb2020)), ListEnd, Summed(Modend())}},
    {"NameLonger",
     {Summed(Dependency("b.h", Jan2020)), ListEnd},
     {Summed(Dependency(LongName, Mar2021)), ListEnd}},
    {"NameShorterCheckByteZeroKept",
     {Dependency(FirstPath, Jan2020), DependencyEnd()},
     {Dependency("D:\\c.h", Jan2020), DependencyEnd()}},
    {"SameNameAndStampCopied",
     // A check byte of 0 on a record the compiler sums stays as it was.
     {Dependency("a.h", Jan2020), Summed(Dependency("k.h", Jan2020))},
     {Dependency("a.h", Jan2020), Summed(Dependency("k.h", Jan2020))}},
    // Summed by a writer that sums its records: summed again.
    {"CheckByteZeroThatIsTheSum",
     {SummedToZero("b.h"), ListEnd},
     {Summed(Dependency(LongName, Mar2021)), ListEnd}},
    // The same bytes beside a record of their kind left unsummed.
    {"CheckByteZeroBesideAnUnsummedRecord",
     {SummedToZero("b.h"), DependencyEnd()},
     {Dependency(LongName, Mar2021), DependencyEnd()}},
    {"BytesBehindTheNameKept",
     {Summed(Comment(0xE9, U32(Jan2020) + U8(3) + "b.h" + "more")), ListEnd},
     {Summed(Comment(0xE9, U32(Mar2021) + U8(LongName.size()) + LongName + "more")), ListEnd}},
    {"RecordWithoutDateGetsOne",
     {DatelessDependency('x'), DatelessDependency('k'), DependencyEnd()},
     {Dependency("xy.h", 0), DatelessDependency('k'), DependencyEnd()}},
    {"ModuleHeader",
     {Summed(Theadr("C:\\first\\a.cpp")), Theadr("C:\\first\\a.cpp"), Summed(Theadr("b.cpp"))},
     {Summed(Theadr("D:\\w\\a.cpp")), Theadr("D:\\w\\a.cpp"), Summed(Theadr("b.cpp"))}},
    {"LibraryModuleHeader", {Summed(Lheadr("C:\\first\\a.cpp"))}, {Summed(Lheadr("D:\\w\\a.cpp"))}},
    {"OtherRecordsCopied",
     {Summed(Comment(0x00, "a.cpp translator")), Record(0x96, U8(5) + "a.cpp"),
      Summed(Comment(0xE8, U32(Jan2020) + U8(5) + "a.cpp")),
      Summed(Record(0xA1, U8(1) + U32(0) + std::string(300, '\x90')))},
     {Summed(Comment(0x00, "a.cpp translator")), Record(0x96, U8(5) + "a.cpp"),
      Summed(Comment(0xE8, U32(Jan2020) + U8(5) + "a.cpp")),
      Summed(Record(0xA1, U8(1) + U32(0) + std::string(300, '\x90')))}},
    {"NothingBehindTheListEnd",
     {DependencyEnd(), Dependency("a.cpp", Jan2020), ListEnd, Summed(Dependency("b.h", Jan2020))},
     {DependencyEnd(), Dependency("a.cpp", Jan2020), ListEnd, Summed(Dependency("b.h", Jan2020))}},
    {"NothingBehindModend",
     {Summed(Record(0x8B, U8(0))), Dependency("a.cpp", Jan2020), "\x01\x02"},
     {Summed(Record(0x8B, U8(0))), Dependency("a.cpp", Jan2020), "\x01\x02"}},
    {"Empty", {}, {}},
};

class Rewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(Rewrite, WritesTheExpectedRecords) {
    std::string out;
    ASSERT_TRUE(RewriteObject(Joined(GetParam().Input), ChangeOf, HeaderOf, out));
    EXPECT_EQ(out, Joined(GetParam().Expected));
}

// Both callbacks may be null. The output must then equal the input byte for byte, including check
// bytes of 0 and whatever follows the list end or MODEND.
TEST_P(Rewrite, WithoutCallbacksCopiesAll) {
    std::string out;
    ASSERT_TRUE(RewriteObject(Joined(GetParam().Input), nullptr, nullptr, out));
    EXPECT_EQ(out, Joined(GetParam().Input));
}

// Case names become the last part of the test names, so they must be unique within a table and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Objects, Rewrite, testing::ValuesIn(Rewrites),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Needs a summed record whose right check byte is not 0xFF: one more would wrap to 0, which is
// accepted as unsummed. For the "CODE" record the bytes add up to 443, so the right check byte is
// 0x45 and this makes it 0x46.
std::string WrongCheckByte(std::string Record) {
    Record.back() = static_cast<char>(Record.back() + 1);
    return Record;
}

struct RefusedCase {
    const char* Name;
    std::string Bytes;
};

void PrintTo(const RefusedCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// The first cases break the framing: two bytes where a header needs three, 12 bytes left of a
// 16-byte record, a length of 0 that leaves no room for the check byte. The next ones have a name
// or date that would run into the check byte or past it. The last four are well formed, and it is
// the new name that cannot be written: 256 characters exceed a count byte, an empty name would
// read as the list end, and in FullRecord one more byte would take the length from 0xFFFF to
// 0x10000.
const RefusedCase Refusals[] = {
    {"HeaderCut", Theadr("a.cpp") + Raw({0x88, 0x05})},
    {"RecordPastTheEnd", Dependency("a.cpp", Jan2020).substr(0, 12)},
    {"LengthZero", Theadr("a.cpp") + Raw({0x88, 0x00, 0x00})},
    {"LengthPastTheEnd", Raw({0xA0, 0xFF, 0xFF, 0x01, 0x00})},
    {"WrongCheckByte", WrongCheckByte(Summed(Record(0x96, U8(4) + "CODE")))},
    {"WrongCheckByteOfAKeptDependency", WrongCheckByte(Summed(Dependency("k.h", Jan2020)))},
    {"DependencyNamePastItsRecord", Comment(0xE9, U32(Jan2020) + U8(10) + "abc")},
    {"DependencyNameIntoTheCheckByte", Comment(0xE9, U32(Jan2020) + U8(2) + "a")},
    {"DependencyDateIntoTheCheckByte", Comment(0xE9, Raw({1, 2, 3}))},
    // Behind the date, a check byte other than 0 stands where the length is.
    {"DependencyLengthIsTheCheckByte", Summed(Comment(0xE9, U32(Jan2020)))},
    {"HeaderNamePastItsRecord", Record(0x80, U8(9) + "a.c")},
    {"HeaderWithoutName", Record(0x80, "")},
    {"NameLongerThanACount", Dependency("long", Jan2020)},
    {"HeaderNameLongerThanACount", Theadr("long.cpp")},
    {"EmptyName", Dependency("emptied", Jan2020)},
    {"RecordTooLongForTheName", FullRecord},
};

class Refused : public testing::TestWithParam<RefusedCase> {};

// Only the return value is checked, so the content of the output after a refusal is left open.
TEST_P(Refused, ReturnsFailure) {
    std::string out;
    EXPECT_FALSE(RewriteObject(GetParam().Bytes, ChangeOf, HeaderOf, out));
}

INSTANTIATE_TEST_SUITE_P(Objects, Refused, testing::ValuesIn(Refusals),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(RewriteCallbacks, SeeEachDependencyInOrderUpToTheListEnd) {
    std::vector<std::pair<std::string, int32_t>> seen;
    std::vector<std::string> headers;
    const std::string object =
        Joined({Summed(Theadr("a.cpp")), Dependency("a.cpp", Jan2020), DatelessDependency('k'),
                Summed(Dependency("b.h", Mar2021)), ListEnd, Dependency("c.h", Feb2020), Modend()});
    std::string out;
    ASSERT_TRUE(RewriteObject(
        object,
        [&](const std::string& Name, int32_t Stamp) {
            seen.emplace_back(Name, Stamp);
            return TDependencyChange{};
        },
        [&](const std::string& Name) {
            headers.push_back(Name);
            return std::nullopt;
        },
        out));
    // The dateless k is reported with stamp 0. The entry for c.h is absent because it stands
    // behind ListEnd.
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"a.cpp", Jan2020}, {"k", 0}, {"b.h", Mar2021}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(headers, std::vector<std::string>{"a.cpp"});
    // Neither callback asked for a change, so summed, unsummed and dateless records all come back
    // as they were.
    EXPECT_EQ(out, object);
}

// ModuleSize is the number of bytes that must remain from the front; where the trailer is not
// accepted, it is the size of the whole object.
struct StripCase {
    const char* Name;
    std::string Object;
    size_t ModuleSize;
};

void PrintTo(const StripCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// 31 bytes: 10 for THEADR, 16 for the dependency, 5 for MODEND. Strips reads this size while it is
// initialised, so the definition must stay above it.
const std::string Module = Join({Theadr("a.cpp"), Dependency("a.cpp", Jan2020), Modend()});

// The option record takes 11 bytes and the trailer 16, so the trailer starts at 42 and the object
// ends at 58. Offset is written as given and need not be 31, where the option record starts.
std::string WithTrailerAt(int64_t Offset) {
    return Module + OptionRecord("-O2") + Trailer(Offset);
}

// An offset is followed only from 4 up to the trailer's own start. Offset 3 and offset 43, one
// byte into the trailer, leave all 58 bytes; offset 42 is still accepted and removes the trailer
// alone. In TooShortForATrailer the offset 4 lies behind the trailer's start at 3, so all 19 bytes
// stay.
const StripCase Strips[] = {
    {"NoTrailer", Module, Module.size()},
    {"OptionRecords", WithOptions(Module, {"-O2 ", std::string(255, 'o')}), Module.size()},
    {"EmptyOptionText", WithOptions(Module, {}), Module.size()},
    {"OffsetBelowFour", WithTrailerAt(3), Module.size() + 11 + 16},
    {"OffsetIntoTheTrailer", WithTrailerAt(int64_t(Module.size() + 12)), Module.size() + 11 + 16},
    {"OffsetAtTheTrailer", WithTrailerAt(int64_t(Module.size() + 11)), Module.size() + 11},
    {"FixedByteDiffers", Module + Raw({0x88, 0x10, 0x00, 0x00, 0xFF, 0x01, 0x00}) + I64(4) + U8(0),
     Module.size() + 16},
    {"TooShortForATrailer", Raw({1, 2, 3}) + Trailer(4), 19},
};

class Strip : public testing::TestWithParam<StripCase> {};

TEST_P(Strip, KeepsTheModuleRecords) {
    EXPECT_EQ(WithoutOptionRecords(GetParam().Object),
              GetParam().Object.substr(0, GetParam().ModuleSize));
}

INSTANTIATE_TEST_SUITE_P(Objects, Strip, testing::ValuesIn(Strips),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The object the stand-in compiler writes, rewritten as a cache hit in another
// checkout would be: the object reader and the staleness check see the new
// names and stamps, and every check byte agrees.
class CompiledObject : public testing::TestWithParam<char> {
protected:
    ScratchDir Project;
};

// Every file under D:\moved, by its last name part.
std::string Moved(const std::string& Name) {
    // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // kept: "a.cpp" becomes "D:\moved\a.cpp", as "inc\b.h" becomes "D:\moved\b.h".
    return "D:\\moved\\" + Name.substr(Name.find_last_of('\\') + 1);
}

TEST_P(CompiledObject, ReaderSeesTheRewrittenNamesAndStamps) {
    Project.Write("inc\\b.h", "int b();\n");
    Project.Write("a.cpp", "#include \"b.h\"\nint a() { return 1; }\n");
    const ProgramResult run =
        Project.Run("\"" + DistDir(GetParam()) + "\\ferrulecc.exe\" -q -Iinc a.cpp");
    ASSERT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    const std::string object = Project.Read("a.obj");
    // The trailer stores where the option records start, and that offset changes with the length
    // of the names. So the option records come off first, the module alone is rewritten, and new
    // ones are appended with the new size.
    const std::string module = WithoutOptionRecords(object);
    ASSERT_LT(module.size(), object.size()) << "the session appended its option records";
    const TOmfFile compiled(Project / "a.obj", nullptr);
    ASSERT_TRUE(compiled.Complete());
    ASSERT_EQ(compiled.Dependencies().size(), 2u);

    std::string rewritten;
    ASSERT_TRUE(RewriteObject(
        module,
        [](const std::string& Name, int32_t) {
            return TDependencyChange{Moved(Name), Mar2021};
        },
        [](const std::string& Name) { return Moved(Name); }, rewritten));
    Project.Write("moved.obj", rewritten + BuildOptionRecords("-Iinc", int64_t(rewritten.size())));

    const TOmfFile moved(Project / "moved.obj", nullptr);
    EXPECT_TRUE(moved.Complete());
    EXPECT_FALSE(moved.Truncated());
    EXPECT_EQ(moved.OptionsText(), "-Iinc");
    // Must stop the test on a mismatch, since the loop indexes both lists with one counter.
    ASSERT_EQ(moved.Dependencies().size(), compiled.Dependencies().size());
    for (size_t i = 0; i < moved.Dependencies().size(); ++i) {
        EXPECT_EQ(moved.Dependencies()[i].FileName, Moved(compiled.Dependencies()[i].FileName));
        EXPECT_EQ(moved.Dependencies()[i].Date, Mar2021);
    }
    EXPECT_EQ(moved.Dependencies()[1].FileName, "D:\\moved\\b.h");
    // THEADR: type, length, counted name.
    ASSERT_EQ(uint8_t(rewritten[0]), 0x80);
    // The count is at offset 3, behind the type and the two length bytes. The cast keeps a count
    // above 127 from turning negative where char is signed.
    EXPECT_EQ(rewritten.substr(4, uint8_t(rewritten[3])), "D:\\moved\\a.cpp");
    EXPECT_EQ(SummariseObject(rewritten).Error, "");

    auto movedDates = [](const std::string& Name) {
        return TFileStamp(Name.rfind("D:\\moved\\", 0) == 0 ? Mar2021 : -1);
    };
    EXPECT_FALSE(IsObjectStale(Project / "moved.obj", "-Iinc", movedDates));
    // Feb2020 is older than the recorded Mar2021: a date that differs in either direction makes
    // the object stale.
    auto headerChanged = [](const std::string& Name) {
        return TFileStamp(Name == "D:\\moved\\b.h" ? Feb2020 : Mar2021);
    };
    EXPECT_TRUE(IsObjectStale(Project / "moved.obj", "-Iinc", headerChanged));
}

INSTANTIATE_TEST_SUITE_P(BackEnds, CompiledObject, testing::Values('x', 'p'),
                         [](const auto& Info) { return std::string(1, Info.param); });

} // namespace
