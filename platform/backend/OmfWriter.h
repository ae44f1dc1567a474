// Writes an object module in the Relocatable Object Module Format, record by
// record, with the dependency comments that make tools rebuild it on change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stage {

struct ObjectDependency {
    std::string FileName;
    int32_t DosDateTime = 0; // DOS date in the high 16 bits, time in the low 16
};

struct ObjectModule {
    std::string Name;                           // module name of the header record
    std::string Translator;                     // the compiler that wrote the module
    std::vector<ObjectDependency> Dependencies; // the source first
    std::vector<std::string> Publics;           // each gets a code stub
};

// Takes one complete record per call.
class RecordSink {
public:
    virtual void WriteRecord(const uint8_t* Data, size_t Size) = 0;

protected:
    ~RecordSink() = default;
};

// The code every public symbol labels: xor eax, eax; ret; nop.
inline constexpr uint8_t PublicStub[4] = {0x31, 0xC0, 0xC3, 0x90};

void WriteObjectModule(const ObjectModule& Module, RecordSink& Sink);

} // namespace stage
