// Objects as the compiler writes them, for tests with a fake compiler
// library: one dependency comment per file read, dated through the callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/CompilerCallbacks.h"

inline std::string Le(uint32_t Value, int Bytes) {
    std::string out;
    for (int i = 0; i < Bytes; ++i)
        out += char(Value >> (8 * i));
    return out;
}

// A comment record of class 0xE9 with Data behind the class and a check byte.
inline std::string DependencyComment(const std::string& Data) {
    return "\x88" + Le(uint32_t(Data.size()) + 3, 2) + std::string("\x00\xE9", 2) + Data + '\0';
}

// The source and its headers with the dates the run gives them, the end of
// the list, and the module end.
inline std::string ObjectRecording(const std::vector<std::string>& Files) {
    std::string object;
    for (const std::string& file : Files)
        object += DependencyComment(Le(uint32_t(CompilerCallbacks.OnFileDate(file.c_str())), 4) +
                                    char(file.size()) + file);
    // MODEND: type, length 2, module type and check byte.
    return object + DependencyComment("") + "\x8A\x02" + std::string(3, '\0');
}
