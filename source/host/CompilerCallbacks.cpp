// The callback table the session hands to the compiler library, and the open
// files whose addresses are the handle values the library sees.
#include "host/CompilerCallbacks.h"

#include "host/LibraryGuard.h"
#include "session/Bcc32Compiler.h"
#include "streams/FileStreams.h"

#include <algorithm>
#include <new>
#include <type_traits>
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

void AddCallbackTime(uint64_t Start) {
    CurrentCompiler->FCounters.CallbackTicks += CycleTicks() - Start;
}

// An entry with the time spent inside it added to the session's callback
// time: the compiler library's own work is CppCompile's time minus that. No
// object with a destructor lives here, so a structured exception may leave
// the entry without unwinding this frame (its time is then not counted).
template <auto Entry> struct TTimedEntry;
template <typename R, typename... A, R(FERRULE_CALLBACK* Entry)(A...)> struct TTimedEntry<Entry> {
    static R FERRULE_CALLBACK Call(A... Args) {
        const uint64_t start = CycleTicks();
        if constexpr (std::is_void_v<R>) {
            Entry(Args...);
            AddCallbackTime(start);
        } else {
            R result = Entry(Args...);
            AddCallbackTime(start);
            return result;
        }
    }
};

// What the table holds for a callback that runs driver code: timed, and behind
// the library boundary, so that no C++ exception leaves it into the library.
template <auto Callback>
constexpr auto Entry = &TCallbackBoundary<TTimedEntry<Callback>::Call>::Enter;

} // namespace

const TCompilerCallbacks CompilerCallbacks = {
    Entry<OnOpenRead>,  // 0
    Entry<OnOpenWrite>, // 1
    Entry<OnClose>,     // 2
    Entry<OnSeek>,      // 3
    Entry<OnRead>,      // 4
    Entry<OnWrite>,     // 5
    Entry<OnFileDate>,  // 6
    Entry<OnFileInfo>,  // 7
    IgnoreArgument,     // 8
    Entry<OnNotify>,    // 9
    ReturnZero,         // 10
    Entry<OnContext>,   // 11
    Entry<OnProgress>,  // 12
    nullptr,            // 13
    DoNothing,          // 14
    IgnoreArgument,     // 15
    ReturnTrue,         // 16
    Entry<OnMessage>,   // 17
};

namespace {

TOpenFiles* CurrentOpenFiles() {
    return CurrentCompiler ? &CurrentCompiler->OpenFiles() : nullptr;
}

} // namespace

TOpenFile::TOpenFile(std::string AFileName, bool AOwnsStream, TStream* AStream, HANDLE AHandle)
    : OwnsStream(AOwnsStream), FileName(std::move(AFileName)), Stream(AStream), Handle(AHandle),
      Serial(CurrentOpenFiles() ? CurrentOpenFiles()->Add(this) : 0), FList(CurrentOpenFiles()) {
}

TOpenFile::~TOpenFile() {
    if (FList)
        FList->Remove(this);
    if (OwnsStream)
        delete Stream;
}

TOpenFiles::~TOpenFiles() {
    for (TOpenFile* file : FFiles)
        file->FList = nullptr;
}

uint64_t TOpenFiles::Add(TOpenFile* File) {
    FFiles.push_back(File);
    return FOpened++;
}

void TOpenFiles::Remove(TOpenFile* File) {
    FFiles.erase(std::find(FFiles.begin(), FFiles.end(), File));
}

std::vector<TOpenFile*> TOpenFiles::Since(uint64_t Serial) const {
    std::vector<TOpenFile*> files;
    for (TOpenFile* file : FFiles)
        if (file->Serial >= Serial)
            files.push_back(file);
    return files;
}

uint64_t NextOpenFileSerial() {
    TOpenFiles* files = CurrentOpenFiles();
    return files ? files->NextSerial() : 0;
}

std::vector<TOpenFile*> FilesOpenedSince(uint64_t Serial) {
    TOpenFiles* files = CurrentOpenFiles();
    return files ? files->Since(Serial) : std::vector<TOpenFile*>();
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
