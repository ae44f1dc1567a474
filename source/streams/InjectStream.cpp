// The stream that delivers injected text in front of a source file.
#include "streams/SourceEncoding.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The marks are recognised from the file's first two bytes; some need more
// bytes to decide. Bytes the file does not supply read as 0.
struct TByteOrderMark {
    uint8_t Lead[2];
    uint8_t TailLength; // bytes read after the lead
    uint8_t Tail[2];
    TSourceEncoding WithTail;
    TSourceEncoding WithoutTail;
};

constexpr TByteOrderMark ByteOrderMarks[] = {
    {{0xEF, 0xBB}, 1, {0xBF, 0x00}, seUtf8, seNone},
    // FF FE 00 00 is UTF-32; otherwise the two bytes after FF FE are UTF-16 text.
    {{0xFF, 0xFE}, 2, {0x00, 0x00}, seUtf32LE, seUtf16LE},
    {{0xFE, 0xFF}, 0, {0x00, 0x00}, seUtf16BE, seUtf16BE},
    {{0x00, 0x00}, 2, {0xFE, 0xFF}, seUtf32BE, seNone},
};

// UTF-16 and UTF-32 files are read in chunks of this many units.
constexpr size_t ChunkUnits = 65536;

} // namespace

TInjectStream::TInjectStream(HANDLE Handle, const std::string& Text)
    : THandleStream(Handle), FPrefix(Text) {
    DetectEncoding();
    const TEncodingLayout& layout = EncodingLayout(FEncoding);
    if (FEncoding == seNone) {
        // The bytes already read are served from memory; the handle stands behind them.
        FPrefix.append(reinterpret_cast<const char*>(FHead), FHeadCount);
    } else {
        FPrefix.assign(Utf8Mark, sizeof Utf8Mark);
        AppendAnsiAsUtf8(FPrefix, Text);
    }
    if (layout.UnitSize > 1) {
        // Head bytes behind the mark are the start of the text.
        std::vector<uint8_t> raw(FHead + std::min<int32_t>(layout.MarkLength, FHeadCount),
                                 FHead + FHeadCount);
        const size_t chunk = ChunkUnits * layout.UnitSize;
        for (;;) {
            size_t start = raw.size();
            raw.resize(start + chunk);
            int32_t done = THandleStream::Read(raw.data() + start, static_cast<int32_t>(chunk));
            raw.resize(start + done);
            if (static_cast<size_t>(done) < chunk)
                break;
        }
        AppendUnitsAsUtf8(FPrefix, raw.data(), raw.size(), FEncoding);
        FConvertedSize = static_cast<int32_t>(FPrefix.size());
    }
    FFileStart = THandleStream::Seek(0, soCurrent);
    FPosition = 0;
}

int32_t TInjectStream::ReadHead(int32_t Count) {
    int32_t done = THandleStream::Read(FHead + FHeadCount, Count);
    FHeadCount += done;
    return done;
}

void TInjectStream::DetectEncoding() {
    FEncoding = seNone;
    if (ReadHead(2) != 2)
        return;
    for (const TByteOrderMark& mark : ByteOrderMarks) {
        if (std::memcmp(FHead, mark.Lead, 2) != 0)
            continue;
        ReadHead(mark.TailLength);
        bool tail = std::memcmp(FHead + 2, mark.Tail, mark.TailLength) == 0;
        FEncoding = tail ? mark.WithTail : mark.WithoutTail;
        return;
    }
}

void TInjectStream::HandleTo(int64_t FileOffset) {
    THandleStream::Seek(FileOffset, soBeginning);
}

int32_t TInjectStream::Read(void* Buffer, int32_t Count) {
    if (Count <= 0)
        return 0;
    const int64_t prefixLength = static_cast<int64_t>(FPrefix.size());
    int32_t n = 0;
    if (FPosition < prefixLength) {
        n = static_cast<int32_t>(std::min<int64_t>(Count, prefixLength - FPosition));
        std::memcpy(Buffer, FPrefix.data() + FPosition, n);
    }
    if (Count > n)
        n += THandleStream::Read(static_cast<char*>(Buffer) + n, Count - n);
    FPosition += n;
    return n;
}

int64_t TInjectStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    const int64_t prefixLength = static_cast<int64_t>(FPrefix.size());
    int64_t target = Offset;
    if (Origin == soCurrent) {
        target += FPosition;
    } else if (Origin == soEnd) {
        LARGE_INTEGER fileSize;
        if (GetFileSizeEx(FHandle, &fileSize))
            target += prefixLength + fileSize.QuadPart - FFileStart;
    }
    target = std::max<int64_t>(target, 0);
    HandleTo(target < prefixLength ? FFileStart : FFileStart + target - prefixLength);
    FPosition = target;
    return target;
}

int32_t TInjectStream::Write(const void*, int32_t) {
    throw ENotSupportedError("Write");
}

void TInjectStream::SetSize(int64_t) {
    throw ENotSupportedError("SetSize");
}

TStream* CreateSourceReadStream(HANDLE Handle) {
    auto decoded = std::make_unique<TInjectStream>(Handle, "");
    if (EncodingLayout(decoded->Encoding()).UnitSize > 1)
        return decoded.release();
    // The mark test read the first bytes; the plain stream starts at the start.
    decoded.reset();
    auto plain = std::make_unique<THandleStream>(Handle);
    plain->Seek(0, soBeginning);
    return plain.release();
}
