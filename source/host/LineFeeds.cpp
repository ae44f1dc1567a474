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

namespace {

__attribute__((target("sse2"))) inline __m128i LineFeedMask(const unsigned char* At) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(At)),
                          _mm_set1_epi8('\n'));
}

// The two halves of the byte sums of Lanes.
__attribute__((target("sse2"))) inline uint32_t SumOfBytes(__m128i Lanes) {
    const __m128i total = _mm_sad_epu8(Lanes, _mm_setzero_si128());
    return uint32_t(_mm_cvtsi128_si32(total)) +
           uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(total, total)));
}

} // namespace

// The stack of a Win32 thread is aligned to 4 bytes only; the vector
// registers' spills need 16.
__attribute__((target("sse2"), force_align_arg_pointer)) uint32_t
CountLineFeedsSse2(const void* Buffer, uint32_t Count) {
    const unsigned char* p = static_cast<const unsigned char*>(Buffer);
    uint32_t lines = 0;
    // A compare gives -1 per line feed; subtracting it adds 1 per byte lane.
    // Four sums, one per 16 bytes of a 64-byte step, so that the steps do not
    // wait on each other; up to 255 steps fit a lane before it is summed.
    while (Count >= 64) {
        const uint32_t steps = std::min<uint32_t>(Count / 64, 255);
        __m128i sums[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                           _mm_setzero_si128()};
        for (uint32_t i = 0; i < steps; ++i, p += 64)
            for (int k = 0; k < 4; ++k)
                sums[k] = _mm_sub_epi8(sums[k], LineFeedMask(p + 16 * k));
        for (const __m128i& sum : sums)
            lines += SumOfBytes(sum);
        Count -= steps * 64;
    }
    __m128i sum = _mm_setzero_si128();
    for (; Count >= 16; Count -= 16, p += 16)
        sum = _mm_sub_epi8(sum, LineFeedMask(p));
    return lines + SumOfBytes(sum) + CountLineFeedsPlain(p, Count);
}

uint32_t CountLineFeeds(const void* Buffer, uint32_t Count) {
    static const auto count = ProcessorHasSse2() ? CountLineFeedsSse2 : CountLineFeedsPlain;
    return count(Buffer, Count);
}
