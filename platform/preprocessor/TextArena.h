// Storage for texts that tokens point into and that outlive their source:
// pasted and stringized tokens, command-line definitions, restored state.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace stage::pp {

class TextArena {
public:
    // A copy of Text followed by a NUL (the lexer stops at it), valid as long
    // as the arena.
    std::string_view Store(std::string_view Text);

private:
    std::vector<std::unique_ptr<char[]>> FChunks;
    char* FNext = nullptr;
    size_t FLeft = 0;
};

} // namespace stage::pp
