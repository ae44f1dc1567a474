/*
 * Opens the trace file named by STAGE_TRACE and appends lines to it; the TraceValue overloads
 * format the values that the templates in the header join into a line. If the variable is unset or
 * the file can't be opened, the handle stays null and tracing is off.
 */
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
    // For a value that doesn't fit, the call returns the size needed instead of copying, so such a
    // name turns tracing off.
    if (length == 0 || length >= sizeof name)
        return;
    // Appends from several processes of one run land whole, in order.
    HANDLE file = CreateFileA(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        FFile = file;
}

Trace::~Trace() {
    if (FFile)
        CloseHandle(FFile);
}

void Trace::Write(const std::string& Line) {
    if (!FFile)
        return;
    // The line end joins the text first so that a single WriteFile call appends the whole line.
    std::string text = Line + "\r\n";
    DWORD written = 0;
    WriteFile(FFile, text.data(), DWORD(text.size()), &written, nullptr);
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
