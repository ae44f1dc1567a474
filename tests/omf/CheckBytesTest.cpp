// Check bytes: an object whose records carry them is stale as soon as one
// byte of a record disagrees with its check byte; an object without them (every
// check byte 0) is judged as it always was.
#include "OmfBuilder.h"

#include "TestSupport.h"
#include "omf/OmfFormat.h"
#include "omf/OmfReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ferrule::test;
using namespace omftest;

namespace {

int32_t CurrentDate(const std::string& Name) {
    return Name == "a.cpp" ? Jan2020 : Name == "a.h" ? Feb2020 : Name == "b.h" ? Mar2021 : -1;
}

enum : size_t {
    HeaderRecord,
    TranslatorRecord,
    SourceRecord,
    HeaderDependency,
    SecondHeaderDependency,
    ListEndRecord,
    NamesRecord,
    SegmentRecord,
    PublicsRecord,
    DataRecord,
    ModuleEndRecord,
    FirstOptionRecord,
    SecondOptionRecord,
};

// An object as the compiler writes it, one line per record, every date
// current, with the option records and trailer the session appends. Large
// puts code of 300 KB in front of MODEND, past what is read with one read.
std::vector<std::string> Records(bool Checked, bool Large) {
    auto module = [Checked](const std::string& Record) {
        return Checked ? Summed(Record) : Record;
    };
    auto option = [Checked](const std::string& Text) {
        return Checked ? CheckedOptionRecord(Text) : OptionRecord(Text);
    };
    std::vector<std::string> records = {
        module(Theadr("a.cpp")),
        module(Comment(0x00, "translator")),
        module(Dependency("a.cpp", Jan2020)),
        module(Dependency("a.h", Feb2020)),
        module(Dependency("b.h", Mar2021)),
        // With a check byte behind it, the end of the list is a name length
        // of 0 of its own.
        module(Comment(0xE9, U8(0))),
        module(Record(0x96, U8(4) + "CODE")),                                    // LNAMES
        module(Record(0x99, Raw({0x29, 0x10, 0, 0, 0, 2, 1, 1}))),               // SEGDEF32
        module(Record(0x91, Raw({0, 1, 4, 'm', 'a', 'i', 'n', 0, 0, 0, 0, 0}))), // PUBDEF32
        module(Record(0xA1, U8(1) + U32(0) + std::string(300, '\x90'))),         // LEDATA32
        module(Record(0x8B, U8(0x00))),                                          // MODEND32
        option("-O2 -DX "),
        option(std::string(255, 'o')),
    };
    if (Large)
        for (int i = 0; i < 5; ++i)
            records.insert(records.begin() + ModuleEndRecord,
                           module(Record(0xA1, U8(1) + U32(i * 60000) + std::string(60000, 'c'))));
    return records;
}

// Index of the record kind in the large form: the code goes in front of
// MODEND.
size_t Placed(size_t Index, bool Large) {
    return Large && Index >= ModuleEndRecord ? Index + 5 : Index;
}

std::string Bytes(const std::vector<std::string>& Records, size_t Changed = SIZE_MAX,
                  size_t Offset = 0) {
    std::string bytes;
    int64_t optionsStart = -1;
    for (size_t i = 0; i < Records.size(); ++i) {
        std::string record = Records[i];
        if (i == Changed)
            record[Offset] = char(record[Offset] + 1);
        if (optionsStart < 0 && i > 0 && (Records[i - 1][0] & 0xFE) == 0x8A)
            optionsStart = int64_t(bytes.size());
        bytes += record;
    }
    return bytes + Trailer(optionsStart);
}

class ObjectFile : public testing::Test {
protected:
    // Any recorded options are accepted, so that only the check bytes can
    // tell a changed option record.
    bool Stale(const std::string& Bytes) {
        Scratch.Write("x.obj", Bytes);
        return IsObjectStale(Scratch / "x.obj", "", CurrentDate);
    }

    ScratchDir Scratch;
};

// ---- One byte changed in each kind of record -------------------------------------

struct ChangedByte {
    const char* Name;
    size_t Record;
    size_t Offset;       // in the record, from its type byte
    bool StaleUnchecked; // the judgement without check bytes
};

void PrintTo(const ChangedByte& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class OneChangedByte : public ObjectFile,
                       public testing::WithParamInterface<std::tuple<ChangedByte, bool>> {
protected:
    const ChangedByte& Change() const { return std::get<0>(GetParam()); }
    bool Large() const { return std::get<1>(GetParam()); }
    std::string Object(bool Checked, bool Change) const {
        return Bytes(Records(Checked, Large()),
                     Change ? Placed(this->Change().Record, Large()) : SIZE_MAX,
                     this->Change().Offset);
    }
};

TEST_P(OneChangedByte, MakesACheckedObjectStale) {
    ASSERT_FALSE(Stale(Object(true, false)));
    EXPECT_TRUE(Stale(Object(true, true)));
}

// Judged by its dates and options as before; only a check byte that the
// change makes other than 0 is verified.
TEST_P(OneChangedByte, WithoutCheckBytes) {
    ASSERT_FALSE(Stale(Object(false, false)));
    EXPECT_EQ(Stale(Object(false, true)), Change().StaleUnchecked);
}

INSTANTIATE_TEST_SUITE_P(
    Records, OneChangedByte,
    testing::Combine(
        testing::Values(ChangedByte{"ModuleNameLetter", HeaderRecord, 4, false},
                        ChangedByte{"TranslatorText", TranslatorRecord, 6, false},
                        // A letter of a recorded name: a.h becomes b.h, which has a date
                        // too, only another one.
                        ChangedByte{"DependencyNameLetter", HeaderDependency, 10, true},
                        // Another class is a comment the walk passes: the header is no
                        // longer a dependency, so nothing tells its date.
                        ChangedByte{"DependencyCommentClass", HeaderDependency, 4, false},
                        ChangedByte{"DependencyCommentType", SourceRecord, 3, false},
                        ChangedByte{"DependencyDate", SecondHeaderDependency, 5, true},
                        // Without check bytes, the 0 becomes a check byte that disagrees.
                        ChangedByte{"DependencyCheckByte", SourceRecord, 15, true},
                        // A name of one byte (the check byte), with no date.
                        ChangedByte{"ListEndNameLength", ListEndRecord, 5, true},
                        ChangedByte{"SegmentNameLetter", NamesRecord, 5, false},
                        ChangedByte{"SegmentLength", SegmentRecord, 4, false},
                        ChangedByte{"PublicName", PublicsRecord, 6, false},
                        ChangedByte{"CodeByte", DataRecord, 100, false},
                        ChangedByte{"ModuleEndType", ModuleEndRecord, 3, false},
                        ChangedByte{"RecordType", DataRecord, 0, false},
                        ChangedByte{"OptionTextLetter", FirstOptionRecord, 8, false},
                        // Without check bytes, the record carries nothing then, and any
                        // options are accepted.
                        ChangedByte{"OptionMarker", SecondOptionRecord, 5, false},
                        ChangedByte{"OptionCommentClass", FirstOptionRecord, 4, false},
                        ChangedByte{"OptionCheckByte", SecondOptionRecord, 262, true}),
        testing::Bool()),
    [](const auto& Info) {
        return std::string(std::get<0>(Info.param).Name) +
               (std::get<1>(Info.param) ? "_Large" : "");
    });

// ---- Every byte ---------------------------------------------------------------

// Each byte of the object, changed in two ways, makes it stale, except where
// a check byte becomes 0, which reads as none computed.
TEST_F(ObjectFile, EveryChangedByteMakesACheckedObjectStale) {
    const std::vector<std::string> records = Records(true, false);
    const std::string whole = Bytes(records);
    ASSERT_FALSE(Stale(whole));
    std::vector<bool> isCheckByte(whole.size(), false);
    for (size_t i = 0, at = 0; i < records.size(); at += records[i++].size())
        isCheckByte[at + records[i].size() - 1] = true;
    for (size_t at = 0; at < whole.size(); ++at)
        for (unsigned change : {0x01u, 0x80u}) {
            std::string bytes = whole;
            bytes[at] = char(uint8_t(bytes[at]) ^ change);
            if (isCheckByte[at] && bytes[at] == 0)
                continue;
            ASSERT_TRUE(Stale(bytes)) << "byte " << at << " ^ " << change;
        }
}

TEST_F(ObjectFile, CheckByteChangedToZeroReadsAsNoneComputed) {
    std::vector<std::string> records = Records(true, false);
    std::string& data = records[DataRecord];
    data[100] = char(data[100] + 1);
    data.back() = 0;
    EXPECT_FALSE(Stale(Bytes(records)));
}

TEST_F(ObjectFile, RecordsWithAndWithoutCheckBytesMix) {
    std::vector<std::string> records = Records(true, false);
    records[DataRecord] = Records(false, false)[DataRecord];
    records[FirstOptionRecord] = Records(false, false)[FirstOptionRecord];
    EXPECT_FALSE(Stale(Bytes(records)));
    EXPECT_FALSE(Stale(Bytes(records, DataRecord, 100)));
    EXPECT_TRUE(Stale(Bytes(records, HeaderRecord, 4)));
}

// The driver's own writer: what older objects carry as well.
TEST_F(ObjectFile, OptionRecordsAsTheSessionWritesThemAgree) {
    std::vector<std::string> records = Records(true, false);
    std::string module;
    for (size_t i = 0; i < FirstOptionRecord; ++i)
        module += records[i];
    const std::string text = std::string(300, 'x') + " -O2 -DY=\"a b\"";
    const std::string object = module + BuildOptionRecords(text, int64_t(module.size()));
    Scratch.Write("x.obj", object);
    EXPECT_FALSE(IsObjectStale(Scratch / "x.obj", text, CurrentDate));
    std::string changed = object;
    changed[module.size() + 20] ^= 0x20;
    Scratch.Write("x.obj", changed);
    EXPECT_TRUE(IsObjectStale(Scratch / "x.obj", "", CurrentDate));
}

// ---- The rule on buffers ----------------------------------------------------

struct CheckCase {
    const char* Name;
    std::string Record;
    bool Appended;
    bool Agrees;
};

void PrintTo(const CheckCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class CheckByteRule : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckByteRule, Agrees) {
    const std::string& r = GetParam().Record;
    EXPECT_EQ(Omf::CheckByteAgrees(reinterpret_cast<const uint8_t*>(r.data()), r.size(),
                                   GetParam().Appended),
              GetParam().Agrees);
}

INSTANTIATE_TEST_SUITE_P(
    Records, CheckByteRule,
    testing::Values(CheckCase{"NoneComputed", Theadr("a.cpp"), false, true},
                    CheckCase{"SumOfZero", Summed(Theadr("a.cpp")), false, true},
                    CheckCase{"SumOfOne",
                              [] {
                                  std::string record = Summed(Theadr("a.cpp"));
                                  record[4] = 'b';
                                  return record;
                              }(),
                              false, false},
                    CheckCase{"OnlyTheCheckByte", Raw({0x8A, 0x01, 0x00, 0x75}), false, true},
                    CheckCase{"OptionRecordAppended", CheckedOptionRecord("-O2"), true, true},
                    // In the module, an option record is the compiler's and is summed.
                    CheckCase{"OptionRecordInTheModule", CheckedOptionRecord("-O2"), false, false},
                    CheckCase{"SummedOptionRecordAppended", Summed(OptionRecord("-O2")), true,
                              false},
                    // A length that its count disagrees with makes no option record.
                    CheckCase{"OptionRecordWithWrongCount",
                              Summed(Comment(0xFF, Raw({0x00, 0x04, '-', 'O', '2'}))), true, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
