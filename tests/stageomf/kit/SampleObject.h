// One small object module and, independently annotated, the OMF bytes it must
// become: the reference of the object writer and of the assembler.
#pragma once

#include "OmfObjectWriter.h"
#include "OmfTestBytes.h"

namespace stage::test {

inline omf::ObjectModule SampleModule() {
    omf::ObjectModule module;
    module.Name = "hello.cpp";
    module.Translator = "ferrule stage C++";
    module.Dependencies = {{"hello.cpp", 0x50215000}, {"include\\stdio.h", 0x50214F00}};
    module.Segments.push_back({"_TEXT", "CODE", omf::SegmentAlign::Dword, true, {}});
    module.AddPublicCode(0, "_main", {0x55, 0x8B, 0xEC, 0x33, 0xC0, 0x5D, 0xC3});
    module.AddPublicCode(0, "@Helper$qv", {0xC3});
    return module;
}

inline Bytes SampleModuleBytes() {
    return Join({
        Record(0x80, {Counted("hello.cpp")}),                                  // THEADR
        Record(0x88, {{0x00, 0x00}, Text("ferrule stage C++")}),               // translator
        Record(0x88, {{0x00, 0xE9}, Dword(0x50215000), Counted("hello.cpp")}), // dependency
        Record(0x88, {{0x00, 0xE9}, Dword(0x50214F00), Counted("include\\stdio.h")}),
        Record(0x88, {{0x00, 0xE9, 0x00}}), // end of dependencies: name length 0
        Record(0x96, {Counted(""), Counted("_TEXT"), Counted("CODE")}), // LNAMES 1, 2, 3
        // SEGDEF32: dword-aligned (5 << 5), public (2 << 2), 32-bit (1); 8
        // bytes; name 2, class 3, overlay 1
        Record(0x99, {{0xA9}, Dword(8), {0x02, 0x03, 0x01}}),
        // PUBDEF32: no group, segment 1; name, 32-bit offset, type 0
        Record(0x91, {{0x00, 0x01},
                      Counted("_main"),
                      Dword(0),
                      {0x00},
                      Counted("@Helper$qv"),
                      Dword(7),
                      {0x00}}),
        // LEDATA32: segment 1 from offset 0
        Record(0xA1, {{0x01}, Dword(0), {0x55, 0x8B, 0xEC, 0x33, 0xC0, 0x5D, 0xC3, 0xC3}}),
        Record(0x8B, {{0x00}}), // MODEND32: no start address
    });
}

} // namespace stage::test
