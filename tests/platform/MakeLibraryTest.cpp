// MakeLibrary of the compiler library: objects the stage compiled put into a
// library, and the librarian's refusals reported through the message callback.
#include "StageFixture.h"
#include "TestLibraryReader.h"

#include <gmock/gmock.h>

using namespace stage::test;
using ferrule::test::Lines;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Starts every test with two freshly compiled objects, one from C and one from C++, so both styles
// of public name end up in the library.
class MakeLibrary : public StageTest {
protected:
    void SetUp() override {
        Dir.Write("a.c", "int first(void) { return 1; }\nint second(void) { return 2; }\n");
        Dir.Write("b.cpp", "struct Stock { int Add(int); };\n"
                           "int Stock::Add(int n) { return n; }\nint main() { return 0; }\n");
        auto compiled = Stage.Bcc32("-c a.c b.cpp");
        ASSERT_EQ(compiled.ExitCode, 0u) << compiled.Out << compiled.Err;
    }

    // The command the driver builds: the library, then " +" and each object,
    // all in double quotes.
    ferrule::test::ProgramResult Make(const std::string& Library,
                                      const std::vector<std::string>& Objects) {
        // The backslashes keep the inner quotes inside one argument of the host. For x.lib and
        // a.obj the library receives "x.lib" +"a.obj" with its quotes intact.
        std::string command = "\\\"" + Library + "\\\"";
        for (const auto& object : Objects)
            command += " +\\\"" + object + "\\\"";
        return Stage.Host("--make-library \"" + command + "\"", Stage.TraceEnvironment());
    }

    // Reads the file anew on each call, so a test that updates the library sees its current state.
    TestLibrary Library(const std::string& Name) const {
        return TestLibrary(AsBytes(Dir.Read(Name)));
    }
};

TEST_P(MakeLibrary, PutsTheCompiledObjectsIntoALibrary) {
    auto run = Make("x.lib", {"a.obj", "b.obj"});
    EXPECT_THAT(Lines(run.Out), ElementsAre("library 0"));

    TestLibrary library = Library("x.lib");
    std::vector<uint16_t> pages = library.ModulePages();
    // Must stop the test on failure, as the page numbers are indexed below.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(library.ModuleNameAt(pages[0]), "a.c");
    EXPECT_EQ(library.ModuleNameAt(pages[1]), "b.cpp");
    EXPECT_THAT(library.PublicsAt(pages[0]), ElementsAre("_first", "_second"));
    EXPECT_THAT(library.PublicsAt(pages[1]), ElementsAre("Stock::Add", "main"));
    // Looking up a public name has to lead to the page of the module that defines it.
    for (const char* name : {"_first", "_second"})
        EXPECT_EQ(library.Lookup(name), pages[0]) << name;
    for (const char* name : {"Stock::Add", "main"})
        EXPECT_EQ(library.Lookup(name), pages[1]) << name;
    // Names are stored exactly as in the object, so the C function is not found without its
    // underscore.
    EXPECT_EQ(library.Lookup("first"), std::nullopt);
    EXPECT_FALSE(Dir.Exists("x.BAK")) << "no old library to keep";
    // The doubled quote is expected: the trace puts the command in quotes, and the command itself
    // begins with one.
    EXPECT_THAT(Stage.TraceLines(), Contains(StartsWith("MakeLibrary(\"\"x.lib\" +")));
}

TEST_P(MakeLibrary, KeepsTheOldLibraryAsBackupWhenItUpdatesOne) {
    ASSERT_THAT(Lines(Make("x.lib", {"a.obj"}).Out), ElementsAre("library 0"));
    std::string old = Dir.Read("x.lib");
    // Only b.obj is named this time. The library ends up with two modules, so a.obj must have been
    // carried over from the old one.
    ASSERT_THAT(Lines(Make("x.lib", {"b.obj"}).Out), ElementsAre("library 0"));
    EXPECT_EQ(Dir.Read("x.BAK"), old);
    EXPECT_EQ(Library("x.lib").ModulePages().size(), 2u);
}

struct RefusedObject {
    const char* Name;
    const char* Contents; // null: the object does not exist
    const char* Message;  // what the librarian's message says after its identifier
};

// Needs its own fixture because the parameter is a pair of back end and refused object, where
// StageTest is used with the back end letter alone.
class MakeLibraryRefusal : public testing::TestWithParam<std::tuple<char, RefusedObject>> {
protected:
    StageRun Stage{std::get<0>(GetParam())};
};

TEST_P(MakeLibraryRefusal, ReportsTheObjectAndKeepsTheOldLibrary) {
    const RefusedObject& object = std::get<1>(GetParam());
    const ferrule::test::ScratchDir& Dir = Stage.Dir;
    Dir.Write("a.c", "int first(void) { return 1; }\n");
    ASSERT_EQ(Stage.Bcc32("-c a.c").ExitCode, 0u);
    ASSERT_THAT(Lines(Stage.Host("--make-library \"\\\"x.lib\\\" +\\\"a.obj\\\"\"").Out),
                ElementsAre("library 0"));
    // The bytes of a good library are kept to prove that the refused update did not alter it.
    std::string old = Dir.Read("x.lib");
    // With null contents nothing is written, which makes the missing-file case.
    if (object.Contents)
        Dir.Write(object.Name, object.Contents);

    // The valid a.obj comes before the refused object, so the librarian has acceptable input in
    // hand when it has to give up.
    auto run = Stage.Host(std::string("--make-library \"\\\"x.lib\\\" +\\\"a.obj\\\" +\\\"") +
                          object.Name + "\\\"\"");
    std::vector<std::string> out = Lines(run.Out);
    ASSERT_EQ(out.size(), 2u) << run.Out;
    // The file name is empty and the line is 0, hence the two spaces; the object is named in the
    // text instead. A refusal ends with "library 1", success with "library 0".
    EXPECT_THAT(out[0], StartsWith("message 2 2960  0 E2960 "));
    EXPECT_THAT(out[0], HasSubstr(object.Message));
    EXPECT_EQ(out[1], "library 1");
    EXPECT_EQ(Dir.Read("x.lib"), old);
    EXPECT_FALSE(Dir.Exists("x.$$$")) << "no half-written library";
    EXPECT_FALSE(Dir.Exists("x.BAK"));
}

// Contents is a plain C string without a length, so a new row cannot hold a zero byte.
const RefusedObject RefusedObjects[] = {
    {"missing.obj", nullptr, "Unable to open object file missing.obj"},
    {"text.obj", "int main() { return 0; }\n", "text.obj is not a valid OMF object file"},
    // A header record whose length runs past the end of the file.
    {"cut.obj", "\x80\x10\x01\x05", "cut.obj is not a valid OMF object file"},
};

std::string RefusalName(const testing::TestParamInfo<std::tuple<char, RefusedObject>>& Info) {
    // GoogleTest accepts only letters, digits and underscores in these names, so the extension is
    // cut at the dot: 'x' with missing.obj gives x_missing. The part before the dot must therefore
    // differ between rows.
    std::string name = std::get<1>(Info.param).Name;
    return std::string(1, std::get<0>(Info.param)) + "_" + name.substr(0, name.find('.'));
}

// "\xE4" is an ANSI a-umlaut: comp32x.dll's library hands it back in UTF-8.
TEST_P(MakeLibrary, HandsNamesBackInTheBackEndsEncoding) {
    // No such object was written, so the library must refuse it and repeat its name in the
    // message, which is where the encoding shows.
    auto run = Make("x.lib", {"gone\xE4.obj"});
    const char* expected = GetParam() == 'x' ? "gone\\xC3\\xA4.obj" : "gone\\xE4.obj";
    EXPECT_THAT(Lines(run.Out), ElementsAre(HasSubstr(expected), "library 1"));
}

INSTANTIATE_TEST_SUITE_P(Backends, MakeLibrary, testing::Values('x', 'p'), BackendName);
// Combine pairs both back ends with each of the three refused objects, which makes six runs.
INSTANTIATE_TEST_SUITE_P(Backends, MakeLibraryRefusal,
                         testing::Combine(testing::Values('x', 'p'),
                                          testing::ValuesIn(RefusedObjects)),
                         RefusalName);

} // namespace
