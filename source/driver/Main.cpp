#include <windows.h>

#include "driver/CompilerImports.h"
#include "driver/ProgramRun.h"
#include "driver/UnwindTables.h"
#include "patch/FastRoutines.h"
#include "patch/RuntimeAcceleration.h"

int main() {
    RegisterOwnUnwindTables();
    // Before the entry: from here on every caller of the redirected msvcrt.dll
    // exports, this program's own C++ run time included, runs the replacements.
    ChooseFastRoutines();
    if (!PatchingDisabled())
        PatchCrtExports();
    SetCompilerImports(&ProgramCompilerImports());
    return RunCompilerDriver(GetCommandLineA());
}
