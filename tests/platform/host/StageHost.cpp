// A host of the compiler library for the tests: one compile with its own
// callback table over the disk, printing every message, context line and
// result so that tests see the raw texts (bytes of 0x80 and above as \xHH).
//
//   stage_host.exe [--throw-on-read] [--stop-on-progress] <source> <options>
//   stage_host.exe --make-library <librarian command>
#include "CallbackTable.h"
#include "DiskFiles.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Set by main before the compile and read by the callbacks, whose parameters have no room for
// settings.
bool ThrowOnRead = false;
bool StopOnProgress = false;

std::string Escaped(const char* Text) {
    std::string result;
    // A null text prints as an empty one.
    for (const char* p = Text ? Text : ""; *p; ++p) {
        // Where char is signed, a byte such as E4 would be negative and never reach the comparison
        // with 0x80 below. As unsigned it is 228 and prints as \xE4.
        unsigned char c = static_cast<unsigned char>(*p);
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        result += c >= 0x80 ? std::string(hex) : std::string(1, char(c));
    }
    return result;
}

// The exception starts inside a callback and has to pass through the library to reach the handler
// in main.
int32_t __stdcall Read(int32_t Count, void* Buffer, int32_t Handle) {
    if (ThrowOnRead)
        throw std::runtime_error("Operation aborted");
    return stage::disk::Read(Count, Buffer, Handle);
}

void __stdcall Context(const char* Text, int32_t, int32_t Context, int32_t Line,
                       const char* FileName, int32_t, int32_t Kind) {
    std::printf("context %d %s %d %d %s\n", Kind, FileName, Line, Context, Escaped(Text).c_str());
}

int32_t __stdcall Progress(int32_t, int32_t, const char*, int32_t) {
    // A negative answer asks the library to stop, 0 lets it go on.
    return StopOnProgress ? -1 : 0;
}

int32_t __stdcall Message(int32_t, const char* Text, int32_t, int32_t, int32_t Line,
                          const char* FileName, int32_t Number, int32_t Kind) {
    std::printf("message %d %d %s %d %s\n", Kind, Number, FileName, Line, Escaped(Text).c_str());
    return 0;
}

// Starts from the disk table, so opening, writing, seeking and closing work on real files, and
// replaces just the callbacks that print or that a test option changes.
stage::CompilerCallbacks HostCallbacks() {
    stage::CompilerCallbacks table = stage::disk::CallbackTable();
    table.OnRead = Read;
    table.OnContext = Context;
    table.OnProgress = Progress;
    table.OnMessage = Message;
    return table;
}

} // namespace

int main(int argc, char** argv) {
    // Static, so the address given to CppInitialize stays valid for the rest of the process.
    static const stage::CompilerCallbacks callbacks = HostCallbacks();
    // Tested before the option loop, which would otherwise take this argument for one of its own
    // because of the leading dashes.
    if (argc == 3 && std::strcmp(argv[1], "--make-library") == 0) {
        CppInitialize(&callbacks);
        std::printf("library %d\n", MakeLibrary(argv[2]));
        return 0;
    }
    int arg = 1;
    // Stops at the first argument without two dashes, which is the source. The compiler options
    // after it are one single argument, so exactly two must remain.
    for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
        ThrowOnRead |= std::strcmp(argv[arg], "--throw-on-read") == 0;
        StopOnProgress |= std::strcmp(argv[arg], "--stop-on-progress") == 0;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: stage_host [--throw-on-read] [--stop-on-progress] "
                             "<source> <options>\n"
                             "       stage_host --make-library <command>\n");
        return 2;
    }
    CppInitialize(&callbacks);
    SetTotalLines(0);
    uint8_t flag = 1;
    try {
        int32_t result = CppCompile(argv[arg], argv[arg + 1], 0, &flag, nullptr);
        // Only the low byte of the result is printed.
        std::printf("result %d\n", result & 0xFF);
    } catch (const std::exception& e) {
        std::printf("caught %s\n", e.what());
    }
    // Printed after a caught exception too, so a test can see how far the count got.
    std::printf("lines %d\n", GetTotalLines());
    return 0;
}
