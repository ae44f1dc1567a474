#include <windows.h>

#include "Utils.h"

std::string SystemErrorText(unsigned long Error) {
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, Error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length ? std::string(text, length) : "";
    // The text is already copied into result; after a failed call the pointer is still null, which
    // LocalFree accepts.
    LocalFree(text);
    // The system's texts end with a line end.
    while (!result.empty() && static_cast<unsigned char>(result.back()) <= ' ')
        result.pop_back();
    return result.empty() ? "System error " + std::to_string(Error) : result;
}

std::string EnvironmentText(const char* Name) {
    const DWORD size = GetEnvironmentVariableA(Name, nullptr, 0);
    if (size == 0)
        return "";
    std::string value(size, '\0');
    const DWORD length = GetEnvironmentVariableA(Name, &value[0], size);
    // A value that changed between the two calls counts as none.
    value.resize(length < size ? length : 0);
    return value;
}
