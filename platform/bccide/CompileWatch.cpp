#include "CompileWatch.h"

#include <windows.h>

#include <cstdlib>

namespace stage {
namespace {

// The test's region, mapped once per process; null when there is none.
volatile long* SharedCounters() {
    static volatile long* counters = [] {
        char name[MAX_PATH];
        DWORD length = GetEnvironmentVariableA("STAGE_COMPILES", name, sizeof name);
        if (length == 0 || length >= sizeof name)
            return static_cast<volatile long*>(nullptr);
        HANDLE region = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
        if (!region)
            return static_cast<volatile long*>(nullptr);
        // The view lives as long as the process.
        return static_cast<volatile long*>(
            MapViewOfFile(region, FILE_MAP_ALL_ACCESS, 0, 0, 3 * sizeof(long)));
    }();
    return counters;
}

DWORD CompileMilliseconds() {
    char value[16];
    DWORD length = GetEnvironmentVariableA("STAGE_COMPILE_MS", value, sizeof value);
    return length > 0 && length < sizeof value ? std::strtoul(value, nullptr, 10) : 0;
}

} // namespace

CompileWatch::CompileWatch() : FCounters(SharedCounters()) {
    if (FCounters) {
        const long now = InterlockedIncrement(&FCounters[0]);
        for (long most = FCounters[1]; now > most; most = FCounters[1])
            InterlockedCompareExchange(&FCounters[1], now, most);
        InterlockedIncrement(&FCounters[2]);
    }
    if (const DWORD ms = CompileMilliseconds())
        Sleep(ms);
}

CompileWatch::~CompileWatch() {
    if (FCounters)
        InterlockedDecrement(&FCounters[0]);
}

} // namespace stage
