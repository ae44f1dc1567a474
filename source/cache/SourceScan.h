// What the compile cache must know of a file's text: whether it names the
// macros that differ from compile to compile, or one that shows its path.
#pragma once

#include <cstddef>

struct TTextUses {
    // __DATE__, __TIME__ or __TIMESTAMP__: the compile is never stored.
    bool DateOrTime = false;
    // __FILE__: the compile depends on where the file is.
    bool FileName = false;
};

// Whole identifiers only: __FILE__X or X__DATE__ count for nothing.
TTextUses ScanTextUses(const char* Text, size_t Size);
