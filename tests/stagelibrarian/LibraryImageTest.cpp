/*
 * Tests the way from object bytes to a library image and back. ScanObjectModule checks an object
 * and extracts its name, publics and bytes; BuildLibraryImage lays such modules out on pages with
 * a dictionary behind them; ReadLibraryModules recovers them. Small records made by hand cover the
 * scanner, while objects from ObjectWithPublics cover the layout, page growth, duplicates and
 * damaged input.
 */
#include "LibrarianTestObjects.h"
#include "LibraryFormat.h"
#include "TestLibraryReader.h"

#include <gtest/gtest.h>

namespace stage::test {
namespace {

// Reports a failed scan with its reason and then returns an empty module, so the calling test goes
// on without dereferencing an empty optional.
lib::ObjectModuleImage Scanned(const Bytes& Object) {
    std::string why;
    auto module = lib::ScanObjectModule(Object.data(), Object.size(), why);
    EXPECT_TRUE(module) << why;
    return module ? *module : lib::ObjectModuleImage{};
}

struct ScanRow {
    const char* Case;
    Bytes Object;
    const char* Reason; // empty: accepted
};

class ObjectScanTest : public testing::TestWithParam<ScanRow> {};

TEST_P(ObjectScanTest, AcceptsOnlyWholeModules) {
    const auto& row = GetParam();
    std::string why;
    const auto module = lib::ScanObjectModule(row.Object.data(), row.Object.size(), why);
    EXPECT_EQ(module.has_value(), std::string(row.Reason).empty()) << why;
    // Reason is compared as a prefix, so a row need not spell out the whole message. For an
    // accepted row the prefix is empty and this check always holds.
    EXPECT_EQ(why.substr(0, std::string(row.Reason).size()), row.Reason);
}

// Six bytes long: type, two length bytes, the counted name in two bytes and the check byte. A
// record placed behind it therefore starts at 0x6, the offset the error texts name.
const Bytes Header = Record(0x80, {Counted("m")});
const Bytes End = Record(0x8B, {{0x00}});

// A check byte of zero is accepted as not filled in, but a nonzero one must make the record's
// bytes sum to 0 modulo 256. In WrongCheckByte the others sum to 0x8B, so 0x75 would fit and 0x01
// does not. CutRecord states 16 bytes and supplies one. CutPublicNames holds two bytes where
// record 0x91 needs a four-byte offset and a type.
INSTANTIATE_TEST_SUITE_P(
    Objects, ObjectScanTest,
    testing::Values(
        ScanRow{"Whole", Join({Header, End}), ""},
        ScanRow{"LibraryHeaderStart", Join({Record(0x82, {Counted("m")}), End}), ""},
        ScanRow{"CheckBytesLeftZero",
                Bytes{0x80, 0x03, 0x00, 0x01, 'm', 0x00, 0x8A, 0x02, 0x00, 0x00, 0x00}, ""},
        ScanRow{"Empty", {}, "does not start with a module header"},
        ScanRow{"Text", Text("int main() { return 0; }\n"), "does not start with a module header"},
        ScanRow{"DataFirst", Join({Record(0xA0, {{0x01, 0x00, 0x00}}), End}),
                "does not start with a module header"},
        ScanRow{"NoModuleEnd", Header, "ends without a module end record"},
        ScanRow{"CutRecord", Join({Header, Bytes{0xA0, 0x10, 0x00, 0x01}}), "has a record at 0x6"},
        ScanRow{"WrongCheckByte", Join({Header, Bytes{0x88, 0x03, 0x00, 0x00, 0x00, 0x01}, End}),
                "has a wrong check byte in the record at 0x6"},
        ScanRow{"CutPublicNames",
                Join({Header, Record(0x91, {{0x00, 0x01}, Counted("_f"), Word(0)}), End}),
                "has a damaged public names record"}),
    [](const auto& Info) { return std::string(Info.param.Case); });

TEST(ObjectScanTest, ReadsPublicNamesOfBothRecordForms) {
    const Bytes object = Join(
        {Header,
         // 16-bit offsets; no group, segment 1
         Record(0x90,
                {{0x00, 0x01}, Counted("_a"), Word(0), {0x00}, Counted("_b"), Word(4), {0x00}}),
         // absolute symbols: no group, no segment, frame 0
         Record(0x91, {{0x00, 0x00}, Word(0), Counted("_c"), Dword(0x10), {0x00}}), End});
    // The extra frame word has to be skipped when there is no segment, or _c would be read from
    // two bytes too early. Names keep the order of the records.
    EXPECT_EQ(Scanned(object).Publics, (std::vector<std::string>{"_a", "_b", "_c"}));
}

TEST(ObjectScanTest, TakesTheModuleUpToItsEndRecordOnly) {
    const Bytes object = ObjectWithPublics("hello.cpp", {"_main"});
    const auto module = Scanned(WithOptionRecords(object));
    // The driver's option records behind the module end must not become part of the stored module.
    EXPECT_EQ(module.Bytes, object);
    EXPECT_EQ(module.Name, "hello.cpp");
}

TEST(LibraryImageTest, PutsEachModuleOnAPageAndTheDictionaryOnABlockBoundary) {
    // The code sizes differ so that modules end at different places within a page, and the last
    // module has no publics at all.
    const std::vector<Bytes> objects{ObjectWithPublics("a.cpp", {"_a1", "_a2"}, 5),
                                     ObjectWithPublics("b.cpp", {"_b"}, 40),
                                     ObjectWithPublics("c.cpp", {}, 0)};
    std::vector<lib::ObjectModuleImage> modules;
    for (const auto& object : objects)
        modules.push_back(Scanned(WithOptionRecords(object)));
    std::vector<lib::DuplicatePublic> duplicates;
    const auto image = lib::BuildLibraryImage(modules, duplicates);
    ASSERT_TRUE(image);

    const TestLibrary library(*image);
    EXPECT_EQ(library.PageSize(), 16u);
    // The header record fills exactly one page: 16 bytes less one for the type, two for the length
    // and one for the check byte leave 12 of content.
    EXPECT_EQ(WalkOmf(*image, 0, false).Records.front().Content.size(), 16u - 4);
    const auto pages = library.ModulePages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], 1); // behind the header page
    for (size_t i = 0; i < objects.size(); ++i) {
        // A page number counts from the start of the file, so page 1 begins at byte 16 here.
        const size_t start = pages[i] * library.PageSize();
        EXPECT_EQ(Bytes(image->begin() + start, image->begin() + start + objects[i].size()),
                  objects[i]);
        EXPECT_EQ(library.ModuleNameAt(pages[i]), modules[i].Name);
    }
    EXPECT_EQ(library.Lookup("_a1"), pages[0]);
    EXPECT_EQ(library.Lookup("_a2"), pages[0]);
    EXPECT_EQ(library.Lookup("_b"), pages[1]);

    // The end record follows the last module's page and reaches the
    // dictionary, which starts on a 512-byte boundary.
    const size_t lastEnd = pages[2] * 16 + objects[2].size();
    // Rounds up to the next page: an end at 100 gives 112, and an end at 96 stays 96.
    const size_t endRecord = (lastEnd + 15) / 16 * 16;
    const OmfWalk tail = WalkOmf(*image, endRecord, false);
    ASSERT_FALSE(tail.Records.empty());
    EXPECT_EQ(tail.Records[0].Type, 0xF1);
    // Adds type and length (3 bytes), content and check byte, so the end record itself fills the
    // gap up to the dictionary.
    EXPECT_EQ(endRecord + 3 + tail.Records[0].Content.size() + 1, library.DictionaryOffset());
    EXPECT_EQ(library.DictionaryOffset() % 512, 0u);
}

// At 16 bytes a page, 16-bit page numbers reach 1 MiB; larger libraries need
// larger pages.
TEST(LibraryImageTest, GrowsThePageSizeForLargeLibraries) {
    std::vector<lib::ObjectModuleImage> modules;
    // Twenty modules with 60000 bytes of code each come to more than 1,200,000 bytes, above the
    // 1,048,576 that 16-byte pages reach. Pages of 32 bytes reach twice as far, so one doubling is
    // enough.
    for (int i = 0; i < 20; ++i)
        modules.push_back(
            Scanned(ObjectWithPublics("m" + std::to_string(i), {"_f" + std::to_string(i)}, 60000)));
    std::vector<lib::DuplicatePublic> duplicates;
    const auto image = lib::BuildLibraryImage(modules, duplicates);
    ASSERT_TRUE(image);
    const TestLibrary library(*image);
    EXPECT_EQ(library.PageSize(), 32u);
    const auto pages = library.ModulePages();
    ASSERT_EQ(pages.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        // Lookups and names are checked for all modules, since page numbers still counted in
        // 16-byte units would point to wrong places.
        EXPECT_EQ(library.Lookup("_f" + std::to_string(i)), pages[i]);
        EXPECT_EQ(library.ModuleNameAt(pages[i]), "m" + std::to_string(i));
    }
}

TEST(LibraryImageTest, KeepsTheFirstDefinitionOfADuplicatePublic) {
    std::vector<lib::DuplicatePublic> duplicates;
    const auto image = lib::BuildLibraryImage({Scanned(ObjectWithPublics("a", {"_x", "_a"})),
                                               Scanned(ObjectWithPublics("b", {"_b", "_x"}))},
                                              duplicates);
    ASSERT_TRUE(image);
    ASSERT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(duplicates[0].Name, "_x");
    // Module names the one whose definition was dropped and FirstModule the one that keeps the
    // symbol.
    EXPECT_EQ(duplicates[0].Module, "b");
    EXPECT_EQ(duplicates[0].FirstModule, "a");
    const TestLibrary library(*image);
    EXPECT_EQ(library.Lookup("_x"), library.ModulePages()[0]);
    // Four publics were given, but _x is entered once.
    EXPECT_EQ(library.DictionaryEntries().size(), 3u);
}

TEST(LibraryImageTest, ReadsTheModulesOfALibraryBack) {
    const std::vector<lib::ObjectModuleImage> modules{
        Scanned(ObjectWithPublics("a", {"_a"}, 3)),
        Scanned(ObjectWithPublics("b", {"_b1", "_b2"}, 17))};
    std::vector<lib::DuplicatePublic> duplicates;
    const auto image = lib::BuildLibraryImage(modules, duplicates);
    ASSERT_TRUE(image);
    std::string why;
    const auto back = lib::ReadLibraryModules(*image, why);
    ASSERT_TRUE(back) << why;
    ASSERT_EQ(back->size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*back)[i].Name, modules[i].Name);
        EXPECT_EQ((*back)[i].Publics, modules[i].Publics);
        // Padding up to the next page must not come back as part of a module, or these bytes would
        // differ.
        EXPECT_EQ((*back)[i].Bytes, modules[i].Bytes);
    }
}

TEST(LibraryImageTest, RefusesDamagedLibraries) {
    std::vector<lib::DuplicatePublic> duplicates;
    const Bytes image =
        *lib::BuildLibraryImage({Scanned(ObjectWithPublics("a", {"_a"}))}, duplicates);
    std::string why;
    // Forty bytes keep the 16-byte header page and the 24 bytes after it, so the file still looks
    // like a library but breaks off.
    EXPECT_FALSE(lib::ReadLibraryModules(Bytes(image.begin(), image.begin() + 40), why));
    EXPECT_EQ(why.substr(0, 10), "is damaged");
    // A plain object begins with a module header instead of a library header, which gives a
    // different reason than damage does.
    EXPECT_FALSE(lib::ReadLibraryModules(ObjectWithPublics("a", {"_a"}), why));
    EXPECT_EQ(why, "is not an OMF library");
}

} // namespace
} // namespace stage::test
