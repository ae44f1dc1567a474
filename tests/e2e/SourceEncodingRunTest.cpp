// Sources and headers in UTF-16 or UTF-32 compile to the object their UTF-8
// form gives, without text in front of them and whatever their size.
#include "CompilerRunFixture.h"

#include <tuple>

using namespace ferrule::test;

namespace {

struct Encoding {
    const char* Name;
    int UnitSize;
    bool BigEndian;
};

const Encoding Encodings[] = {
    {"Utf16LE", 2, false},
    {"Utf16BE", 2, true},
    {"Utf32LE", 4, false},
    {"Utf32BE", 4, true},
};

void PrintTo(const Encoding& Form, std::ostream* Out) {
    *Out << Form.Name;
}

// ASCII text in the encoding, behind its byte-order mark.
std::string Encoded(const std::string& Text, const Encoding& Form) {
    std::string bytes;
    auto unit = [&](uint32_t Value) {
        for (int i = 0; i < Form.UnitSize; ++i) {
            int shift = 8 * (Form.BigEndian ? Form.UnitSize - 1 - i : i);
            bytes += char(Value >> shift & 0xFF);
        }
    };
    unit(0xFEFF);
    for (char c : Text)
        unit(uint8_t(c));
    return bytes;
}

const std::string Utf8Mark = "\xEF\xBB\xBF";
// Names of several letters: read raw, the zero bytes between the letters
// would split them.
const std::string Functions = "int First() { return 1; }\r\nint Second(int x) { return x; }\r\n";

class EncodedSources : public CompilerRun,
                       public ::testing::WithParamInterface<std::tuple<char, Encoding>> {
protected:
    // Writes the file with a fixed date, so that both forms record the same.
    void Write(const std::string& Name, const std::string& Bytes) {
        Project.Write(Name, Bytes);
        Project.SetTime(Name, 2020, 1, 1, 10);
    }
    // The object of m.cpp after one compile.
    std::string Compile() {
        if (Project.Exists("m.obj"))
            Project.Remove("m.obj");
        ProgramResult result = Run("-q -c m.cpp", std::get<0>(GetParam()));
        EXPECT_EQ(result.ExitCode, 0u) << result.Out << result.Err;
        return Project.Exists("m.obj") ? Project.Read("m.obj") : "<no object>";
    }
    const Encoding& Form() const { return std::get<1>(GetParam()); }
};

TEST_P(EncodedSources, MainSourceCompilesAsItsUtf8Form) {
    Write("m.cpp", Utf8Mark + Functions);
    const std::string expected = Compile();
    // The public names, length first.
    ASSERT_NE(expected.find("\x06Second"), std::string::npos);
    Write("m.cpp", Encoded(Functions, Form()));
    EXPECT_TRUE(Compile() == expected);
}

// Over 512 KiB, the header is read from its handle on every opening.
TEST_P(EncodedSources, HeaderTooLargeForTheCacheCompilesAsItsUtf8Form) {
    const std::string header =
        "/*" + std::string(300000, ' ') + "*/\r\nint Third() { return 2; }\r\n";
    Write("m.cpp", "#include \"h.h\"\r\n" + Functions);
    Write("h.h", Utf8Mark + header);
    const std::string expected = Compile();
    ASSERT_NE(expected.find("\x05Third"), std::string::npos);
    const std::string encoded = Encoded(header, Form());
    ASSERT_GE(encoded.size(), 524288u);
    Write("h.h", encoded);
    EXPECT_TRUE(Compile() == expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, EncodedSources,
                         ::testing::Combine(::testing::Values('x', 'p'),
                                            ::testing::ValuesIn(Encodings)),
                         [](const auto& Info) {
                             return std::string(1, std::get<0>(Info.param)) + "_" +
                                    std::get<1>(Info.param).Name;
                         });

} // namespace
