#include <windows.h>

#include "driver/CompilerImports.h"
#include "driver/ProgramRun.h"

int main() {
    SetCompilerImports(&ProgramCompilerImports());
    return RunCompilerDriver(GetCommandLineA());
}
