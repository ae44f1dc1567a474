// Code addresses as the plain pointers that import slots, GetProcAddress and
// the compiler library's entries are, and back into functions to call. A
// copy of the bits, as the platform's code and data pointers have one size;
// no cast between function and object pointers to warn about.
#pragma once

#include <cstring>

// The address of a function as the plain pointer import slots hold.
template <typename TFunction> const void* FunctionAddress(TFunction* Function) {
    const void* address;
    static_assert(sizeof address == sizeof Function, "code addresses are plain pointers");
    std::memcpy(&address, &Function, sizeof address);
    return address;
}

// A code address as a function of the given type (GetProcAddress results).
template <typename TFunction> TFunction FunctionCast(const void* Address) {
    TFunction function;
    static_assert(sizeof Address == sizeof function, "code addresses are plain pointers");
    std::memcpy(&function, &Address, sizeof function);
    return function;
}
