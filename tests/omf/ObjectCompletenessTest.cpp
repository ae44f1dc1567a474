// An object counts as up to date only when it is whole: cut anywhere, or with
// a length field that does not fit its bytes, it is stale, whatever its
// dependencies say.
#include "OmfBuilder.h"

#include "TestSupport.h"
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

// An object as the compiler leaves it, every date current; one line per record.
const std::vector<std::string> Records = {
    Theadr("a.cpp"),
    Comment(0x00, "translator"),
    Dependency("a.cpp", Jan2020),
    Dependency("a.h", Feb2020),
    Dependency("b.h", Mar2021),
    DependencyEnd(),
    Record(0x96, U8(4) + "CODE"),             // LNAMES
    Record(0xA0, std::string(300, '\x90')),   // LEDATA
    Record(0xA0, std::string(20000, '\xCC')), // LEDATA larger than the read buffer
    Modend(),
};

std::string Whole() {
    std::string bytes;
    for (const std::string& record : Records)
        bytes += record;
    return bytes;
}

// Where each record begins in Whole(), and the end of the last.
std::vector<size_t> Boundaries() {
    std::vector<size_t> at{0};
    for (const std::string& record : Records)
        at.push_back(at.back() + record.size());
    return at;
}

// The forms an object has on disk: as compiled, and with option records and
// a trailer appended.
struct Form {
    const char* Name;
    bool Trailer;
    std::vector<std::string> Pieces; // texts of the option records

    std::string Expected() const {
        std::string text;
        for (const std::string& piece : Pieces)
            text += piece;
        return text;
    }
    std::string Of(const std::string& Module) const {
        if (!Trailer)
            return Module;
        std::string bytes = Module;
        for (const std::string& piece : Pieces)
            bytes += OptionRecord(piece);
        return bytes + omftest::Trailer(int64_t(Module.size()));
    }
};

void PrintTo(const Form& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const Form Forms[] = {
    {"Plain", false, {}},
    {"WithOptions", true, {"-O2 -DX ", std::string(255, 'o')}},
    {"WithEmptyTrailer", true, {}},
};

class Completeness : public testing::TestWithParam<Form> {
protected:
    bool Stale(const std::string& Bytes) {
        Scratch.Write("x.obj", Bytes);
        return IsObjectStale(Scratch / "x.obj", GetParam().Expected(), CurrentDate);
    }
    std::string Object() const { return GetParam().Of(Whole()); }

    ScratchDir Scratch;
};

TEST_P(Completeness, WholeObjectIsFresh) {
    EXPECT_FALSE(Stale(Object()));
}

TEST_P(Completeness, CutAtAnyByteIsStale) {
    const std::string bytes = Object();
    // Every boundary and every byte inside the small records; inside the large
    // one, a sample.
    // Cut just behind MODEND, an object with a trailer is a whole object
    // without option records, which is judged by its dependencies alone.
    auto whole = [&](size_t Size) { return GetParam().Trailer && Size == Whole().size(); };
    for (size_t size = 0; size<bytes.size(); size += size> 400 && size < 20300 ? 97 : 1)
        if (!whole(size)) {
            ASSERT_TRUE(Stale(bytes.substr(0, size))) << "cut to " << size << " bytes";
        }
    for (size_t boundary : Boundaries())
        if (boundary < bytes.size() && !whole(boundary)) {
            ASSERT_TRUE(Stale(bytes.substr(0, boundary))) << "cut at " << boundary;
        }
}

TEST_P(Completeness, WrongLengthInAnyRecordIsStale) {
    const std::vector<size_t> at = Boundaries();
    for (size_t i = 0; i + 1 < at.size(); ++i) {
        const unsigned length = unsigned(at[i + 1] - at[i] - 3);
        for (unsigned wrong : {0u, 1u, length - 1, length + 1, 0xFFFFu}) {
            if (wrong == length)
                continue;
            std::string bytes = Object();
            bytes.replace(at[i] + 1, 2, U16(wrong));
            ASSERT_TRUE(Stale(bytes)) << "record " << i << " with length " << wrong;
        }
    }
}

TEST_P(Completeness, BytesBehindTheModuleAreStale) {
    EXPECT_TRUE(Stale(GetParam().Of(Whole() + Theadr("b.cpp"))));
    EXPECT_TRUE(Stale(GetParam().Of(Whole() + Record(0x8A, U8(0x00)))));
}

INSTANTIATE_TEST_SUITE_P(Objects, Completeness, testing::ValuesIn(Forms),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
