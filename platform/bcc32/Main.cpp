/*
 * Passes the process's unparsed command line to RunBcc32 and returns its result as the exit code.
 */
#include "Bcc32.h"

#include <windows.h>

int main() {
    return stage::RunBcc32(GetCommandLineA());
}
