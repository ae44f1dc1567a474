#include "AnsiText.h"

#include <windows.h>

#include <stdexcept>

#include "FunctionCast.h"

namespace {

// Bytes below 0x80 are the same character in every ANSI and OEM code page,
// and the system's case mapping lowers only A to Z among them (I to i in any
// locale).
bool IsAscii(const char* Text, size_t Length) {
    for (size_t i = 0; i < Length; ++i)
        if (static_cast<unsigned char>(Text[i]) >= 0x80)
            return false;
    return true;
}

template <typename TRoutine> TRoutine User32Routine(const char* Name) {
    HMODULE user32 = LoadLibraryA("user32.dll");
    FARPROC routine = user32 ? GetProcAddress(user32, Name) : nullptr;
    if (!routine)
        throw std::runtime_error(std::string("user32.dll does not provide ") + Name);
    return FunctionCast<TRoutine>(FunctionAddress(routine));
}

using TCharBuffRoutine = DWORD(WINAPI*)(char*, DWORD);
using TCharToOemBuffRoutine = BOOL(WINAPI*)(const char*, char*, DWORD);

} // namespace

void AnsiLowerCase(char* Text, size_t Length) {
    if (IsAscii(Text, Length)) {
        for (size_t i = 0; i < Length; ++i)
            if (Text[i] >= 'A' && Text[i] <= 'Z')
                Text[i] = static_cast<char>(Text[i] - 'A' + 'a');
        return;
    }
    static const TCharBuffRoutine charLowerBuff = User32Routine<TCharBuffRoutine>("CharLowerBuffA");
    charLowerBuff(Text, static_cast<DWORD>(Length));
}

void AnsiToOemInPlace(char* Text, size_t Length) {
    if (IsAscii(Text, Length))
        return;
    static const TCharToOemBuffRoutine charToOemBuff =
        User32Routine<TCharToOemBuffRoutine>("CharToOemBuffA");
    charToOemBuff(Text, Text, static_cast<DWORD>(Length));
}
