/*
 * Keeps one process-wide choice that ArmProcessEnd makes from the environment and ProcessEndPoint
 * later acts on, returning normally when nothing is armed.
 */
#include "ProcessEnd.h"

#include <windows.h>

#include "FileNames.h"

namespace stage {
namespace {

enum class EndKind { None, Terminate, Crash };

EndKind Armed = EndKind::None;

} // namespace

void ArmProcessEnd(const std::string& Source) {
    // Cleared first, so that an early return cannot leave the choice of a previous compile in
    // force.
    Armed = EndKind::None;
    char value[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("STAGE_END_PROCESS", value, sizeof value);
    if (length == 0 || length >= sizeof value)
        return;
    std::string name(value, length);
    EndKind kind = EndKind::Terminate;
    const std::string crash = "crash:";
    // "crash:a.cpp" gives Crash and the name "a.cpp"; without the prefix the whole value is the
    // name.
    if (name.compare(0, crash.size(), crash) == 0) {
        kind = EndKind::Crash;
        name.erase(0, crash.size());
    }
    if (lstrcmpiA(name.c_str(), util::FileNamePart(Source).c_str()) == 0)
        Armed = kind;
}

void ProcessEndPoint() {
    if (Armed == EndKind::Terminate)
        TerminateProcess(GetCurrentProcess(), 9);
    if (Armed == EndKind::Crash)
        *static_cast<volatile int*>(nullptr) = 1;
}

} // namespace stage
