// Object files for the librarian tests, made by the stage's object writer.
#pragma once

#include "OmfObjectWriter.h"
#include "OmfTestBytes.h"

#include <string>
#include <vector>

namespace stage::test {

// A module named Name whose public symbols are Publics, each with CodeSize
// bytes of code.
inline Bytes ObjectWithPublics(const std::string& Name, const std::vector<std::string>& Publics,
                               size_t CodeSize = 1) {
    omf::ObjectModule module;
    module.Name = Name;
    module.Segments.push_back({"_TEXT", "CODE", omf::SegmentAlign::Dword, true, {}});
    for (const auto& symbol : Publics)
        module.AddPublicCode(0, symbol, std::vector<uint8_t>(CodeSize, 0xC3));
    return omf::WriteObjectModule(module);
}

// What the driver appends to an assembled object: an option record with the
// text "-O2" and the trailer pointing at it. Their check bytes are no OMF sums
// (the option record's is an exclusive-or, the trailer's 0), so nothing may
// judge them as OMF records.
inline Bytes WithOptionRecords(Bytes Object) {
    const uint32_t start = static_cast<uint32_t>(Object.size());
    const Bytes text = Text("-O2");
    // comment, length n + 5, type 0, class 0xFF, 0, n = 3, text, check byte
    const Bytes option =
        Join({{0x88}, Word(8), {0x00, 0xFF, 0x00, 0x03}, text, {0x00 ^ 0x03 ^ '-' ^ 'O' ^ '2'}});
    // comment, length 16, type 0, class 0xFF, 0, n = 0, 64-bit offset, 0
    const Bytes trailer =
        Join({{0x88}, Word(16), {0x00, 0xFF, 0x00, 0x00}, Dword(start), Dword(0), {0x00}});
    return Join({Object, option, trailer});
}

} // namespace stage::test
