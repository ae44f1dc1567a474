/*
 * Reads its two settings from the environment once, at construction, then compares the byte count
 * of an output with a threshold after each write. The first count to reach it sets off an optional
 * pause and a one-byte read on the same handle.
 */
#include "OutputCheck.h"

#include <windows.h>

#include <cstdlib>

namespace stage {
namespace {

std::string Environment(const char* Name) {
    char value[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(Name, value, sizeof value);
    // For a value too long for the buffer the call returns the size needed, so such a value counts
    // as unset.
    return length > 0 && length < sizeof value ? std::string(value, length) : std::string();
}

void Pause(const std::string& File) {
    HANDLE marker = CreateFileA(File.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(marker);
    for (int i = 0; i < 1200 && GetFileAttributesA(File.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(100);
}

} // namespace

OutputCheck::OutputCheck() {
    std::string at = Environment("STAGE_OUTPUT_CHECK");
    char* end = nullptr;
    long long value = at.empty() ? -1 : std::strtoll(at.c_str(), &end, 10);
    if (end && *end == '\0' && value >= 0)
        FAt = value;
    FPauseFile = Environment("STAGE_OUTPUT_PAUSE");
}

void OutputCheck::Wrote(CompilerHost& Host, int32_t Handle, int64_t Written) {
    // With FAt at 1000, counts of 600 and then 1200 fire at 1200, and FDone blocks later ones.
    if (FAt < 0 || FDone || Written < FAt)
        return;
    FDone = true;
    if (!FPauseFile.empty())
        Pause(FPauseFile);
    uint8_t byte;
    Host.Read(Handle, &byte, 1);
}

} // namespace stage
