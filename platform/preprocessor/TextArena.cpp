/*
 * Copies texts back to back into 64 KB chunks that stay in place when FChunks grows, so earlier
 * views hold.
 */
#include "TextArena.h"

#include <cstring>

namespace stage::pp {

namespace {
constexpr size_t ChunkSize = 64 * 1024;
}

std::string_view TextArena::Store(std::string_view Text) {
    const size_t needed = Text.size() + 1;
    // A new chunk abandons the old one's rest; a longer text gets a chunk of exactly its size.
    if (needed > FLeft) {
        const size_t size = needed > ChunkSize ? needed : ChunkSize;
        FChunks.push_back(std::make_unique<char[]>(size));
        FNext = FChunks.back().get();
        FLeft = size;
    }
    char* copy = FNext;
    if (!Text.empty())
        std::memcpy(copy, Text.data(), Text.size());
    copy[Text.size()] = '\0';
    FNext += needed;
    FLeft -= needed;
    return std::string_view(copy, Text.size());
}

} // namespace stage::pp
