// The precompiled-header file's bytes and the settings it is checked by.
#include "PrecompiledHeader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace stage;

namespace {

// The awkward values are here for the round trip: line ends of two characters, a date of -1 and a
// zero byte within the state. The explicit length of 29 keeps the text from ending at that zero
// and takes in the literal's own terminator as its last byte.
PchContents Sample() {
    PchContents contents;
    contents.Settings = PreprocessorSettings(PpOptions{});
    contents.Head = "#include \"all.h\"\r\n";
    contents.Headers = {{"inc\\all.h", 0x52CF43CA}, {"inc\\part.h", -1}};
    contents.State = std::string("stage-pp-state 1\n\0 any bytes", 29);
    return contents;
}

TEST(PchFile, ReadsBackWhatItWrote) {
    PchContents back;
    ASSERT_TRUE(ParsePch(SerializePch(Sample()), back));
    EXPECT_EQ(back.Settings, Sample().Settings);
    EXPECT_EQ(back.Head, Sample().Head);
    // An ASSERT, since the lines below index both headers.
    ASSERT_EQ(back.Headers.size(), 2u);
    EXPECT_EQ(back.Headers[0].File, "inc\\all.h");
    EXPECT_EQ(back.Headers[0].DosDateTime, 0x52CF43CA);
    EXPECT_EQ(back.Headers[1].DosDateTime, -1);
    EXPECT_EQ(back.State, Sample().State);
}

struct Damage {
    const char* Name;
    // Changes the serialized bytes in place, before they are parsed.
    std::function<void(std::string&)> Apply;
};

class DamagedPchFile : public testing::TestWithParam<Damage> {};

// A refused file must leave the caller's contents as they were, so a parser may not fill them
// before it knows that all the bytes are good. The marker in Head would show an early write.
TEST_P(DamagedPchFile, IsRefusedAndChangesNothing) {
    std::string bytes = SerializePch(Sample());
    GetParam().Apply(bytes);
    PchContents contents;
    contents.Head = "untouched";
    EXPECT_FALSE(ParsePch(bytes, contents));
    EXPECT_EQ(contents.Head, "untouched");
}

// The flipped bit leaves the length as it was, so comparing sizes cannot find it. The added zero
// byte requires that nothing follows the end of the contents.
INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedPchFile,
    testing::Values(Damage{"Empty", [](std::string& B) { B.clear(); }},
                    Damage{"CutShort", [](std::string& B) { B.resize(B.size() - 5); }},
                    Damage{"OneByteMore", [](std::string& B) { B += '\0'; }},
                    Damage{"ByteChangedInTheState", [](std::string& B) { B[B.size() - 8] ^= 1; }},
                    Damage{"OtherSignature", [](std::string& B) { B[0] = 'S'; }},
                    Damage{"NoPchAtAll", [](std::string& B) { B = "int main() { return 0; }"; }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct SettingsCase {
    const char* Name;
    std::function<void(PpOptions&)> Change;
};

class PreprocessorSettingsOf : public testing::TestWithParam<SettingsCase> {};

// Every input of the preprocessing besides the files tells two compiles apart.
TEST_P(PreprocessorSettingsOf, TellApartWhatPreprocessesDifferently) {
    // The folders, define and undefine give every case something to change; CPlusPlus keeps its
    // default until the Language case sets it.
    PpOptions options;
    options.IncludeDirs = {"inc", "lib"};
    options.Defines = {{"A", "1"}};
    options.Undefines = {"B"};
    std::string before = PreprocessorSettings(options);
    // Equal options must give equal text, or a header file would not match even the settings it
    // was made with.
    EXPECT_EQ(PreprocessorSettings(options), before);
    GetParam().Change(options);
    EXPECT_NE(PreprocessorSettings(options), before);
}

// Each case changes a single input. Swapped folders count as a change because a header may then be
// found in another place.
INSTANTIATE_TEST_SUITE_P(
    Changes, PreprocessorSettingsOf,
    testing::Values(SettingsCase{"Language", [](PpOptions& O) { O.CPlusPlus = true; }},
                    SettingsCase{
                        "FolderOrder",
                        [](PpOptions& O) { std::swap(O.IncludeDirs[0], O.IncludeDirs[1]); }},
                    SettingsCase{"DefineValue", [](PpOptions& O) { O.Defines[0].Value = "2"; }},
                    // The two fields must not run together: A=1 and A1= differ.
                    SettingsCase{"DefineSplit",
                                 [](PpOptions& O) {
                                     // Without a mark between name and value, both the old and the
                                     // new define would read A1.
                                     O.Defines[0] = {"A1", ""};
                                 }},
                    SettingsCase{"Undefine", [](PpOptions& O) { O.Undefines.clear(); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
