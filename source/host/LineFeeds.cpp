// Line-feed counting of every read the compiler makes: the summary's lines,
// the progress display and the run report all come from it, so it runs on
// every byte the compiler reads.
#include "host/CompilerCallbacks.h"
#include "patch/FastRoutines.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

uint32_t CountLineFeedsPlain(const void* Buffer, uint32_t Count) {
    const unsigned char* p = static_cast<const unsigned char*>(Buffer);
    uint32_t lines = 0;
    // Four bytes at a time: x has a zero byte where the text has a line feed,
    // and the exact zero-byte test below sets that byte's low bit in the
    // sums. Up to 255 words add up per byte before the bytes are added.
    while (Count >= 4) {
        const uint32_t words = std::min<uint32_t>(Count / 4, 255);
        uint32_t sums = 0;
        for (uint32_t i = 0; i < words; ++i, p += 4) {
            uint32_t x;
            std::memcpy(&x, p, 4);
            x ^= 0x0A0A0A0Au;
            const uint32_t nonZero = ((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x;
            sums += (~nonZero & 0x80808080u) >> 7;
        }
        lines += (sums & 0xFF) + (sums >> 8 & 0xFF) + (sums >> 16 & 0xFF) + (sums >> 24);
        Count -= words * 4;
    }
    for (; Count > 0; --Count)
        lines += *p++ == '\n';
    return lines;
}

// The stack of a Win32 thread is aligned to 4 bytes only; the vector
// registers' spills need 16.
__attribute__((target("sse2"), force_align_arg_pointer)) uint32_t
CountLineFeedsSse2(const void* Buffer, uint32_t Count) {
    const unsigned char* p = static_cast<const unsigned char*>(Buffer);
    const __m128i feed = _mm_set1_epi8('\n');
    uint32_t lines = 0;
    // A compare gives -1 per line feed; subtracting it adds 1 per byte lane,
    // and up to 255 blocks fit a lane before the lanes are summed.
    while (Count >= 16) {
        const uint32_t blocks = std::min<uint32_t>(Count / 16, 255);
        __m128i sums = _mm_setzero_si128();
        for (uint32_t i = 0; i < blocks; ++i, p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(bytes, feed));
        }
        const __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
        lines += uint32_t(_mm_cvtsi128_si32(total)) +
                 uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(total, total)));
        Count -= blocks * 16;
    }
    return lines + CountLineFeedsPlain(p, Count);
}

uint32_t CountLineFeeds(const void* Buffer, uint32_t Count) {
    static const auto count = ProcessorHasSse2() ? CountLineFeedsSse2 : CountLineFeedsPlain;
    return count(Buffer, Count);
}
