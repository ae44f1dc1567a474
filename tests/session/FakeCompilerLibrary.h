// A compiler library made of test functions: registered as the program's
// imports while the object lives, so a session created meanwhile binds to it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/Bcc32CompilerInterface.h"

// At most one object may live at a time, since the static functions find it through the single
// Instance pointer.
class FakeCompilerLibrary {
public:
    struct Call {
        std::string Source;
        std::string Options;
        int32_t Reserved;
        uint8_t Flag;
        void* Data;
    };

    // Imports has a member initializer, so the table is complete before its address is registered
    // here. That address is why the object must stay in place while registered.
    FakeCompilerLibrary() {
        Instance = this;
        SetCompilerImports(&Imports);
    }
    ~FakeCompilerLibrary() {
        SetCompilerImports(nullptr);
        Instance = nullptr;
    }

    // What CppCompile does for a source; the default compiles it.
    std::function<uint32_t(const std::string& Source)> Compile = [](const std::string&) {
        return 1u;
    };
    // What MakeLibrary answers; the default succeeds.
    std::function<int32_t(const std::string& Command)> Librarian = [](const std::string&) {
        return 0;
    };
    std::vector<Call> Calls;
    std::vector<std::string> LibraryCommands;
    std::vector<int32_t> TotalLines;
    // Null until Initialize is called; afterwards it is the caller's pointer, not a copy.
    const TCompilerCallbacks* Callbacks = nullptr;

private:
    // The import table holds plain function pointers without an object, so these functions are
    // static and go through Instance.
    static int32_t FERRULE_LIBRARY_CALL Initialize(const TCompilerCallbacks* Callbacks) {
        Instance->Callbacks = Callbacks;
        return 0;
    }
    static int32_t FERRULE_LIBRARY_CALL SetTotalLines(int32_t Lines) {
        Instance->TotalLines.push_back(Lines);
        return 0;
    }
    static uint32_t FERRULE_LIBRARY_CALL CppCompile(const char* Source, const char* Options,
                                                    int32_t Reserved, uint8_t* Flag, void* Data) {
        // The call is recorded before Compile runs, so a replacement function already sees its own
        // call in Calls. Flag is dereferenced and must not be null.
        Instance->Calls.push_back({Source, Options, Reserved, *Flag, Data});
        return Instance->Compile(Source);
    }

    static int32_t FERRULE_LIBRARY_CALL MakeLibrary(const char* Command) {
        Instance->LibraryCommands.push_back(Command);
        return Instance->Librarian(Command);
    }

    static inline FakeCompilerLibrary* Instance = nullptr;
    // The entries are positional: a function moved to another slot would be called with the wrong
    // signature. The unused slots stay null.
    const TCompilerImports Imports = {reinterpret_cast<const void*>(&Initialize),
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      reinterpret_cast<const void*>(&SetTotalLines),
                                      nullptr,
                                      nullptr,
                                      reinterpret_cast<const void*>(&CppCompile),
                                      reinterpret_cast<const void*>(&MakeLibrary)};
};
