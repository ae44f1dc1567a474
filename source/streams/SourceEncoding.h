// Conversions of source text to UTF-8 for the injected source stream.
#pragma once

#include "streams/FileStreams.h"

#include <cstddef>
#include <cstdint>
#include <string>

// How each encoding looks in a file.
struct TEncodingLayout {
    uint8_t MarkLength; // bytes of the byte-order mark
    uint8_t UnitSize;   // bytes per code unit; 1 for byte text
    bool BigEndian;
};

const TEncodingLayout& EncodingLayout(TSourceEncoding Encoding);

// The UTF-8 byte-order mark.
extern const char Utf8Mark[3];

// Appends 16-bit units as UTF-8, unit by unit: below 0x80 one byte, below
// 0x800 two, otherwise three, so a surrogate pair gives two sequences.
void AppendUtf16AsUtf8(std::string& Out, const uint16_t* Units, size_t Count);

// Appends Text of the ANSI code page as UTF-8.
void AppendAnsiAsUtf8(std::string& Out, const std::string& Text);

// Appends the whole code units of Raw (UTF-16 or UTF-32 in the given byte
// order) as UTF-8; trailing bytes that do not fill a unit are dropped. A
// UTF-32 code point above U+FFFF becomes its surrogate pair first, and a
// value beyond U+10FFFF the replacement character U+FFFD.
void AppendUnitsAsUtf8(std::string& Out, const uint8_t* Raw, size_t Length,
                       TSourceEncoding Encoding);
