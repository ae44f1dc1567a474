#include "Trace.h"

#include <windows.h>

#include <cstdio>

namespace stage {

Trace& Trace::Instance() {
    static Trace trace;
    return trace;
}

Trace::Trace() {
    char name[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("STAGE_TRACE", name, sizeof name);
    if (length == 0 || length >= sizeof name)
        return;
    HANDLE file = CreateFileA(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    FFile = file;
    // Wine's appends from several processes at once can land on the same
    // end and overwrite each other: the processes of a run take turns.
    FTurns = CreateMutexA(nullptr, FALSE, "Local\\stage_trace_appends");
}

Trace::~Trace() {
    if (FFile)
        CloseHandle(FFile);
    if (FTurns)
        CloseHandle(FTurns);
}

void Trace::Write(const std::string& Line) {
    if (!FFile)
        return;
    std::string text = Line + "\r\n";
    DWORD written = 0;
    // A turn abandoned by a process that ended in it is still a turn.
    const bool turn = FTurns && WaitForSingleObject(FTurns, INFINITE) != WAIT_FAILED;
    WriteFile(FFile, text.data(), DWORD(text.size()), &written, nullptr);
    if (turn)
        ReleaseMutex(FTurns);
}

std::string TraceValue(const char* Text) {
    return Text ? "\"" + std::string(Text) + "\"" : "null";
}

std::string TraceValue(int32_t Number) {
    return std::to_string(Number);
}

std::string TraceValue(const void* Address) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(Address)));
    return text;
}

} // namespace stage
