#include "driver/CompilerImports.h"

#include "FunctionCast.h"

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

const TCompilerImports& ProgramCompilerImports() {
    static const TCompilerImports imports = {
        FunctionAddress(CppInitialize),    FunctionAddress(OpenProject),
        FunctionAddress(CloseProject),     FunctionAddress(ClearProjectFiles),
        FunctionAddress(SetTotalLines),    FunctionAddress(GetTotalLines),
        FunctionAddress(PostDependencies), FunctionAddress(CppCompile),
        FunctionAddress(MakeLibrary),
    };
    return imports;
}
