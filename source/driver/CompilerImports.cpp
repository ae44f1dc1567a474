/*
 * Gathers the addresses of the compiler library's exports into one table, built on the first call
 * and shared by reference from then on.
 */
#include "driver/CompilerImports.h"

// The library's exports; the operating system binds them when it loads the
// program. Taking their addresses gives the program's import stubs.
extern "C" {
int32_t FERRULE_LIBRARY_CALL CppInitialize(const TCompilerCallbacks* Callbacks);
void FERRULE_LIBRARY_CALL OpenProject();
void FERRULE_LIBRARY_CALL CloseProject();
void FERRULE_LIBRARY_CALL ClearProjectFiles();
int32_t FERRULE_LIBRARY_CALL SetTotalLines(int32_t Lines);
void FERRULE_LIBRARY_CALL GetTotalLines();
void FERRULE_LIBRARY_CALL PostDependencies();
uint32_t FERRULE_LIBRARY_CALL CppCompile(const char* SourceName, const char* Options,
                                         int32_t Reserved, uint8_t* Flag, void* Data);
int32_t FERRULE_LIBRARY_CALL MakeLibrary(const char* Command);
}

namespace {

// Drops the signature so that functions of different types fit one table; a pointer must be cast
// back to its exact type and calling convention before a call.
template <typename TFunction> const void* AddressOf(TFunction* Function) {
    return reinterpret_cast<const void*>(Function);
}

} // namespace

const TCompilerImports& ProgramCompilerImports() {
    // Filled by position, so the order must follow the members of TCompilerImports; the entries
    // share one type, and two swapped ones would still compile.
    static const TCompilerImports imports = {
        AddressOf(CppInitialize),     AddressOf(OpenProject),   AddressOf(CloseProject),
        AddressOf(ClearProjectFiles), AddressOf(SetTotalLines), AddressOf(GetTotalLines),
        AddressOf(PostDependencies),  AddressOf(CppCompile),    AddressOf(MakeLibrary),
    };
    return imports;
}
