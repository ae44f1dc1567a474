// The object module the stage's tools produce, and its OMF form: the records a
// 32-bit object needs to carry a module name, a translator comment, the
// dependency list, code segments and their public symbols.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace stage::omf {

// A file the module was built from, with its DOS date (high 16 bits) and time
// (low 16 bits) of local time; 0xFFFFFFFF for a file without a date.
struct Dependency {
    std::string File;
    uint32_t DosDateTime = 0;
};

// The alignment field of a segment's attribute byte.
enum class SegmentAlign : uint8_t { Byte = 1, Word = 2, Para = 3, Page = 4, Dword = 5 };

struct Segment {
    std::string Name;
    std::string ClassName; // empty: no class
    SegmentAlign Align = SegmentAlign::Para;
    bool Public = false; // combined with same-named segments of other modules
    std::vector<uint8_t> Data;
};

struct PublicSymbol {
    std::string Name;
    size_t Segment = 0; // index into ObjectModule::Segments
    uint32_t Offset = 0;
};

struct ObjectModule {
    std::string Name;
    std::string Translator; // empty: no translator comment
    std::vector<Dependency> Dependencies;
    std::vector<Segment> Segments;
    std::vector<PublicSymbol> Publics;

    // Appends Code to the segment and a public symbol at its first byte.
    void AddPublicCode(size_t SegmentIndex, const std::string& SymbolName,
                       const std::vector<uint8_t>& Code);
};

// Takes one whole record (type, length, content, check byte) per call.
using RecordSink = std::function<void(const uint8_t* Record, size_t Size)>;

// The OMF records of the module, in this order: THEADR; the translator comment;
// one dependency comment per file and an empty one that ends the list (only
// when there are dependencies); LNAMES; one SEGDEF32 per segment; PUBDEF32;
// LEDATA32; MODEND32. Throws std::invalid_argument for a public symbol outside
// its segment and std::length_error for a name longer than 255 bytes; the
// module is checked before the first record goes to Sink.
void WriteObjectModule(const ObjectModule& Module, const RecordSink& Sink);
// The same records, one after the other.
std::vector<uint8_t> WriteObjectModule(const ObjectModule& Module);

} // namespace stage::omf
