// Conversions of source text to UTF-8.
#include "streams/SourceEncoding.h"

#include <vector>

namespace {

// Indexed by TSourceEncoding.
constexpr TEncodingLayout Layouts[] = {
    {0, 1, false}, // seNone
    {3, 1, false}, // seUtf8
    {2, 2, true},  // seUtf16BE
    {2, 2, false}, // seUtf16LE
    {4, 4, true},  // seUtf32BE
    {4, 4, false}, // seUtf32LE
};

// Each branch cuts the unit into groups of six bits from the low end and marks every following
// byte with 0x80. For 0x00E9, 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29, which gives the bytes C3 A9.
inline void AppendUnit(std::string& Out, uint16_t Unit) {
    if (Unit < 0x80) {
        Out += static_cast<char>(Unit);
    } else if (Unit < 0x800) {
        Out += static_cast<char>(0xC0 | (Unit >> 6));
        Out += static_cast<char>(0x80 | (Unit & 0x3F));
    } else {
        Out += static_cast<char>(0xE0 | (Unit >> 12));
        Out += static_cast<char>(0x80 | ((Unit >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Unit & 0x3F));
    }
}

// Byte i of the result has weight 8 * i, so big-endian input is picked from its far end. The bytes
// FE FF give 0xFEFF when BigEndian is set and 0xFFFE when it is not.
inline uint32_t ReadUnit(const uint8_t* P, int Size, bool BigEndian) {
    uint32_t value = 0;
    for (int i = 0; i < Size; ++i)
        value |= static_cast<uint32_t>(P[BigEndian ? Size - 1 - i : i]) << (8 * i);
    return value;
}

inline void AppendCodePoint(std::string& Out, uint32_t CodePoint) {
    if (CodePoint <= 0xFFFF) {
        AppendUnit(Out, static_cast<uint16_t>(CodePoint));
    } else if (CodePoint <= 0x10FFFF) {
        // The subtraction leaves at most 20 bits, ten for each half of the pair. U+1F600 leaves
        // 0xF600 and so becomes D83D and DE00.
        CodePoint -= 0x10000;
        AppendUnit(Out, static_cast<uint16_t>(0xD800 | (CodePoint >> 10)));
        AppendUnit(Out, static_cast<uint16_t>(0xDC00 | (CodePoint & 0x3FF)));
    } else {
        AppendUnit(Out, 0xFFFD);
    }
}

} // namespace

const char Utf8Mark[3] = {'\xEF', '\xBB', '\xBF'};

const TEncodingLayout& EncodingLayout(TSourceEncoding Encoding) {
    return Layouts[Encoding];
}

void AppendUtf16AsUtf8(std::string& Out, const uint16_t* Units, size_t Count) {
    Out.reserve(Out.size() + Count * 3);
    for (size_t i = 0; i < Count; ++i)
        AppendUnit(Out, Units[i]);
}

void AppendAnsiAsUtf8(std::string& Out, const std::string& Text) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text must not reach it.
    if (Text.empty())
        return;
    int length = static_cast<int>(Text.size());
    // The first call measures and the second fills a buffer of that size. Because the length is
    // passed explicitly, no terminating null is counted or converted.
    int units = MultiByteToWideChar(CP_ACP, 0, Text.data(), length, nullptr, 0);
    std::vector<wchar_t> wide(units);
    MultiByteToWideChar(CP_ACP, 0, Text.data(), length, wide.data(), units);
    static_assert(sizeof(wchar_t) == sizeof(uint16_t), "Windows wide characters are UTF-16");
    AppendUtf16AsUtf8(Out, reinterpret_cast<const uint16_t*>(wide.data()), wide.size());
}

void AppendUnitsAsUtf8(std::string& Out, const uint8_t* Raw, size_t Length,
                       TSourceEncoding Encoding) {
    const TEncodingLayout& layout = EncodingLayout(Encoding);
    const size_t unitSize = layout.UnitSize;
    // The loop below stops on equality, so the end must lie a whole number of units from Raw.
    // Seven bytes of UTF-32 end after four.
    const uint8_t* end = Raw + Length - Length % unitSize;
    // Worst case: three bytes per UTF-16 unit, six per UTF-32 unit.
    Out.reserve(Out.size() + Length / 2 * 3);
    for (const uint8_t* p = Raw; p != end; p += unitSize) {
        uint32_t unit = ReadUnit(p, unitSize, layout.BigEndian);
        if (unitSize == 2)
            AppendUnit(Out, static_cast<uint16_t>(unit));
        else
            AppendCodePoint(Out, unit);
    }
}
