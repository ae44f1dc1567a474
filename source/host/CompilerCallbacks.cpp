// The callback table the session hands to the compiler library, and the open
// files whose addresses are the handle values the library sees.
#include "host/CompilerCallbacks.h"

#include "streams/FileStreams.h"

#include <new>
#include <utility>
#include <vector>

static_assert(sizeof(void*) == sizeof(uint32_t), "handle values are 32-bit addresses");

namespace {

void FERRULE_CALLBACK IgnoreArgument(uint32_t) {
}
int32_t FERRULE_CALLBACK ReturnZero() {
    return 0;
}
void FERRULE_CALLBACK DoNothing() {
}
uint32_t FERRULE_CALLBACK ReturnTrue() {
    return 1;
}

} // namespace

const TCompilerCallbacks CompilerCallbacks = {
    OnOpenRead,     // 0
    OnOpenWrite,    // 1
    OnClose,        // 2
    OnSeek,         // 3
    OnRead,         // 4
    OnWrite,        // 5
    OnFileDate,     // 6
    OnFileInfo,     // 7
    IgnoreArgument, // 8
    OnNotify,       // 9
    ReturnZero,     // 10
    OnContext,      // 11
    OnProgress,     // 12
    nullptr,        // 13
    DoNothing,      // 14
    IgnoreArgument, // 15
    ReturnTrue,     // 16
    OnMessage,      // 17
};

TOpenFile::TOpenFile(std::string AFileName, bool AOwnsStream, TStream* AStream, HANDLE AHandle)
    : OwnsStream(AOwnsStream), FileName(std::move(AFileName)), Stream(AStream), Handle(AHandle) {
}

TOpenFile::~TOpenFile() {
    if (OwnsStream)
        delete Stream;
}

void* TOpenFile::operator new(size_t Size) {
    // Nothing keeps the heap above 0xF0000: a block at a value the library
    // reads as "no file" is kept aside for the run and another one taken.
    static std::vector<void*> setAside;
    void* block = ::operator new(Size);
    while (reinterpret_cast<uintptr_t>(block) <= NoFileHandleLimit) {
        setAside.push_back(block);
        block = ::operator new(Size);
    }
    return block;
}

void TOpenFile::operator delete(void* Object) {
    ::operator delete(Object);
}

uint32_t HandleOf(TOpenFile* File) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(File));
}

TOpenFile* OpenFileOf(uint32_t Handle) {
    if (Handle <= NoFileHandleLimit || Handle == UINT32_MAX)
        return nullptr;
    return reinterpret_cast<TOpenFile*>(static_cast<uintptr_t>(Handle));
}
