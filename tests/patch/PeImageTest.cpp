// The image walk on hand-made images: which slots of which descriptors match,
// and which images are no PE image at all.
#include <windows.h>

#include <gtest/gtest.h>

#include "TestImage.h"
#include "patch/PeImage.h"

namespace {

using Offsets = std::vector<uint32_t>;

constexpr uint32_t Target = 0x7B801234;
constexpr uint32_t Other = 0x7B805678;

Offsets SlotsOf(const TTestImage& Image, const std::string& Module, uint32_t Value = Target) {
    TImageBytes bytes(Image.Bytes.data(), Image.Bytes.size());
    return PeImage::FindImportSlots(bytes, Module, [&](uint32_t Slot) { return Slot == Value; });
}

TEST(PeImageHeaders, AWholeImageHasItsHeadersWhereTheDosHeaderSays) {
    TTestImage image({{"kernel32.dll", {Target}}});
    uint32_t offset = 0;
    ASSERT_TRUE(
        PeImage::FindNtHeaders(TImageBytes(image.Bytes.data(), image.Bytes.size()), offset));
    EXPECT_EQ(offset, TTestImage::NtHeaders);
    EXPECT_EQ(SlotsOf(image, "kernel32.dll"), Offsets{image.Slot(0, 0)});
}

struct Damage {
    const char* What;
    void (*Apply)(TTestImage&);
};

class DamagedImage : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedImage, HasNoMatchingSlot) {
    TTestImage image({{"kernel32.dll", {Target}}});
    GetParam().Apply(image);
    EXPECT_EQ(SlotsOf(image, "kernel32.dll"), Offsets{});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedImage,
    ::testing::Values(
        Damage{"NoMz", [](TTestImage& I) { I.Put16(0, 0x4D5A); }},
        Damage{"HeadersOffsetZero", [](TTestImage& I) { I.Put32(60, 0); }},
        Damage{"HeadersOffsetPastTheEnd", [](TTestImage& I) { I.Put32(60, 0x10000); }},
        // The headers start inside the image but their 248 bytes do not fit.
        Damage{"HeadersCutOff", [](TTestImage& I) { I.Put32(60, uint32_t(I.Bytes.size()) - 100); }},
        Damage{"NoPeSignature", [](TTestImage& I) { I.Put32(TTestImage::NtHeaders, 0x454E); }},
        Damage{"NoImportDirectory", [](TTestImage& I) { I.Put32(TTestImage::NtHeaders + 128, 0); }},
        Damage{"ImportDirectoryPastTheEnd",
               [](TTestImage& I) { I.Put32(TTestImage::NtHeaders + 128, 0x7FFFFFF0); }},
        Damage{"ModuleNameUnterminated",
               [](TTestImage& I) {
                   I.Put32(TTestImage::Descriptors + 12, uint32_t(I.Bytes.size()) - 1);
                   I.Bytes.back() = 'k';
               }},
        Damage{"TruncatedBeforeTheTable",
               [](TTestImage& I) { I.Bytes.resize(I.SlotOffsets[0] + 2); }},
        Damage{"ShorterThanADosHeader", [](TTestImage& I) { I.Bytes.resize(40); }}),
    [](const ::testing::TestParamInfo<Damage>& Info) { return Info.param.What; });

TEST(PeImageSlots, ModuleNamesCompareWithoutCase) {
    TTestImage image({{"kernel32.dll", {Target}}});
    EXPECT_EQ(SlotsOf(image, "KERNEL32.DLL"), Offsets{image.Slot(0, 0)});
    EXPECT_EQ(SlotsOf(image, "Kernel32.Dll"), Offsets{image.Slot(0, 0)});
    EXPECT_EQ(SlotsOf(image, "kernel32"), Offsets{});
    EXPECT_EQ(SlotsOf(image, "kernel32.dl"), Offsets{});
}

TEST(PeImageSlots, EverySlotAndDescriptorOfTheModuleIsFound) {
    // The function imported twice in one table and once more through a
    // second descriptor of the same module; another module's equal slot and
    // slots of other functions stay out.
    TTestImage image({{"KERNEL32.dll", {Other, Target, Target}},
                      {"user32.dll", {Target}},
                      {"kernel32.dll", {Target, Other}}});
    EXPECT_EQ(SlotsOf(image, "kernel32.dll"),
              (Offsets{image.Slot(0, 1), image.Slot(0, 2), image.Slot(2, 0)}));
    EXPECT_EQ(SlotsOf(image, "user32.dll"), Offsets{image.Slot(1, 0)});
}

TEST(PeImageSlots, OrdinalImportsAreMatchedByTheAddressInTheSlot) {
    // The lookup table names the import by ordinal 5 (high bit set).
    TTestImage image({{"kernel32.dll", {Target}, {0x80000005}}});
    EXPECT_EQ(SlotsOf(image, "kernel32.dll"), Offsets{image.Slot(0, 0)});
}

TEST(PeImageSlots, WalksEndAtTheirEndMarks) {
    // A slot behind the table's 0 and a descriptor behind one with name 0 are
    // not part of the image's imports.
    TTestImage image(
        {{"kernel32.dll", {Other, 0, Target}}, {"other.dll", {}}, {"kernel32.dll", {Target}}});
    image.Put32(TTestImage::Descriptors + 20 + 12, 0);
    EXPECT_EQ(SlotsOf(image, "kernel32.dll"), Offsets{});
}

TEST(PeImageStubs, APushFollowedByAJumpIsALegacyDebugStub) {
    struct Row {
        std::vector<uint8_t> Code;
        bool Stub;
    } rows[] = {
        {{0x68, 0x78, 0x56, 0x34, 0x12, 0xE9}, true},
        {{0x68, 0x00, 0x00, 0x00, 0x00, 0xE8}, false}, // push, call
        {{0x55, 0x8B, 0xEC, 0x68, 0x00, 0xE9}, false}, // an ordinary prologue
        {{0xE9, 0x00, 0x00, 0x00, 0x00, 0x68}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PeImage::IsLegacyDebugStubBytes(row.Code.data()), row.Stub) << int(row.Code[0]);
    EXPECT_EQ(PeImage::DebugStubOperand(rows[0].Code.data()), 0x12345678u);
}

TEST(PeImageBytes, ReadsStopAtTheEndOfTheRange) {
    const uint8_t data[] = {1, 2, 3, 4, 5, 'a', 'b'};
    TImageBytes bytes(data, sizeof data);
    uint32_t value = 0;
    uint16_t half = 0;
    std::string text;
    EXPECT_TRUE(bytes.ReadU32(1, value));
    EXPECT_EQ(value, 0x05040302u);
    EXPECT_FALSE(bytes.ReadU32(4, value));
    EXPECT_FALSE(bytes.ReadU32(0xFFFFFFFE, value)) << "an offset that wraps";
    EXPECT_TRUE(bytes.ReadU16(5, half));
    EXPECT_FALSE(bytes.ReadU16(6, half));
    EXPECT_FALSE(bytes.ReadString(5, text)) << "no zero before the end";
}

} // namespace

namespace {

// A hand-made image with two sections behind its optional header.
TTestImage WithSections() {
    TTestImage image({});
    const uint32_t table = TTestImage::NtHeaders + 24 + 0xE0;
    image.Bytes.resize(table + 2 * 40);
    image.Put16(TTestImage::NtHeaders + 6, 2);
    image.Put32(table + 8, 0x100);        // first: 0x100 bytes
    image.Put32(table + 12, 0x1000);      // at 0x1000
    image.Put32(table + 40 + 8, 0x10);    // second: 0x10 bytes
    image.Put32(table + 40 + 12, 0x3000); // at 0x3000
    return image;
}

} // namespace

TEST(PeImageSections, TheSectionHoldingAnAddressIsFoundByItsRange) {
    TTestImage image = WithSections();
    const TImageBytes bytes(image.Bytes.data(), image.Bytes.size());
    const std::pair<uint32_t, uint32_t> held[] = {
        {0x1000, 0x1000}, {0x10FF, 0x1000}, {0x3000, 0x3000}, {0x300F, 0x3000}};
    for (const auto& c : held) {
        uint32_t start = 0;
        EXPECT_TRUE(PeImage::SectionContaining(bytes, TTestImage::NtHeaders, c.first, start))
            << std::hex << c.first;
        EXPECT_EQ(start, c.second) << std::hex << c.first;
    }
    for (uint32_t rva : {0x0FFFu, 0x1100u, 0x2000u, 0x3010u}) {
        uint32_t start = 0;
        EXPECT_FALSE(PeImage::SectionContaining(bytes, TTestImage::NtHeaders, rva, start))
            << std::hex << rva;
    }
    // A table cut short by the end of the range.
    image.Put16(TTestImage::NtHeaders + 6, 3);
    uint32_t start = 0;
    EXPECT_FALSE(PeImage::SectionContaining(TImageBytes(image.Bytes.data(), image.Bytes.size()),
                                            TTestImage::NtHeaders, 0x5000, start));
}

TEST(PeImageSections, TheLoadedProgramsCodeLiesInASectionOfItsOwn) {
    const auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
    const TImageBytes firstPage(base, 4096);
    uint32_t headers = 0, start = 0;
    ASSERT_TRUE(PeImage::FindNtHeaders(firstPage, headers));
    const TImageBytes image(base, PeImage::SizeOfImage(firstPage, headers));
    const uint32_t here =
        uint32_t(reinterpret_cast<const uint8_t*>(&PeImage::SectionContaining) - base);
    ASSERT_TRUE(PeImage::SectionContaining(image, headers, here, start));
    EXPECT_LE(start, here);
    EXPECT_GT(start, 0u) << "not the headers";
}
