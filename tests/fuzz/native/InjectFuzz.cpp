// The injected source stream and the whole-file cache on any file: what they
// deliver is compared with a plain model of the decoding, and reading in
// pieces, seeking back and reading again must give the same bytes.
#include "FuzzCheck.h"
#include "streams/FileStreams.h"

#include "win32/MemoryFiles.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const SourceName = "C:\\work\\a.cpp";

void AppendUtf8(std::string& Out, uint32_t Unit) {
    if (Unit < 0x80) {
        Out += char(Unit);
    } else if (Unit < 0x800) {
        Out += char(0xC0 | Unit >> 6);
        Out += char(0x80 | (Unit & 0x3F));
    } else {
        Out += char(0xE0 | Unit >> 12);
        Out += char(0x80 | (Unit >> 6 & 0x3F));
        Out += char(0x80 | (Unit & 0x3F));
    }
}

// Code page 1252 for the characters a test text holds: bytes below 0x80
// and from 0xA0 are their own code points.
std::string AnsiToUtf8(const std::string& Text) {
    std::string out;
    for (unsigned char c : Text)
        AppendUtf8(out, c);
    return out;
}

uint32_t Unit(const std::string& Bytes, size_t At, size_t Size, bool BigEndian) {
    uint32_t value = 0;
    for (size_t i = 0; i < Size; ++i)
        value = value << 8 | uint8_t(Bytes[At + (BigEndian ? i : Size - 1 - i)]);
    return value;
}

// What the stream must deliver for Text in front of File.
std::string Expected(const std::string& Text, const std::string& File) {
    auto starts = [&](const char* Mark, size_t Length) {
        return File.size() >= Length && std::memcmp(File.data(), Mark, Length) == 0;
    };
    size_t mark = 0, unit = 1;
    bool bigEndian = false;
    if (starts("\xEF\xBB\xBF", 3))
        return "\xEF\xBB\xBF" + AnsiToUtf8(Text) + File.substr(3);
    if (starts("\xFF\xFE\0\0", 4))
        mark = 4, unit = 4;
    else if (starts("\xFF\xFE", 2))
        mark = 2, unit = 2;
    else if (starts("\xFE\xFF", 2))
        mark = 2, unit = 2, bigEndian = true;
    else if (starts("\0\0\xFE\xFF", 4))
        mark = 4, unit = 4, bigEndian = true;
    else
        return Text + File;
    std::string out = "\xEF\xBB\xBF" + AnsiToUtf8(Text);
    for (size_t at = mark; at + unit <= File.size(); at += unit) {
        uint32_t value = Unit(File, at, unit, bigEndian);
        if (value > 0x10FFFF) {
            AppendUtf8(out, 0xFFFD);
        } else if (value > 0xFFFF) {
            AppendUtf8(out, 0xD800 | (value - 0x10000) >> 10);
            AppendUtf8(out, 0xDC00 | ((value - 0x10000) & 0x3FF));
        } else {
            AppendUtf8(out, value);
        }
    }
    return out;
}

std::string ReadInPieces(TStream& Stream, FuzzedDataProvider& Input) {
    std::string out;
    char buffer[4096];
    for (;;) {
        int32_t want = Input.ConsumeIntegralInRange<int32_t>(1, sizeof buffer);
        int32_t got = Stream.Read(buffer, want);
        FUZZ_CHECK(got >= 0 && got <= want);
        if (got == 0)
            return out;
        out.append(buffer, size_t(got));
    }
}

std::string Printable(std::string Text) {
    // The ANSI text of a test: no byte of 0x80..0x9F, whose code points differ.
    for (char& c : Text)
        if (uint8_t(c) >= 0x80 && uint8_t(c) < 0xA0)
            c = 'x';
    return Text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    FuzzedDataProvider input(Data, Size);
    std::string text = Printable(input.ConsumeRandomLengthString(200));
    std::string file = input.ConsumeRandomLengthString(Size);
    MemoryFiles::Clear();
    MemoryFiles::Put(SourceName, file);
    const std::string expected = Expected(text, file);

    HANDLE handle = CreateFileA(SourceName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    {
        TInjectStream stream(handle, text);
        FUZZ_CHECK(ReadInPieces(stream, input) == expected);
        FUZZ_CHECK(stream.Size() == int64_t(expected.size()));
        int64_t back = input.ConsumeIntegralInRange<int64_t>(-10, int64_t(expected.size()) + 10);
        int64_t at = stream.Seek(back, soBeginning);
        FUZZ_CHECK(at == std::max<int64_t>(back, 0));
        std::string rest = ReadInPieces(stream, input);
        FUZZ_CHECK(rest == (size_t(at) < expected.size() ? expected.substr(size_t(at)) : ""));
    }
    CloseHandle(handle);

    // Every read of a source: decoded when it has a UTF-16 or UTF-32 mark,
    // otherwise the bytes as they are.
    handle = CreateFileA(SourceName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    {
        std::unique_ptr<TStream> source(CreateSourceReadStream(handle));
        const std::string decoded = Expected(std::string(), file);
        const bool wide =
            decoded.compare(0, 3, "\xEF\xBB\xBF") == 0 && file.compare(0, 3, "\xEF\xBB\xBF") != 0;
        FUZZ_CHECK(ReadInPieces(*source, input) == (wide ? decoded : file));
    }
    CloseHandle(handle);

    handle = CreateFileA(SourceName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    {
        TFileCache cache(handle, int32_t(file.size()));
        CloseHandle(handle);
        const std::string whole = Expected(std::string(), file);
        FUZZ_CHECK(std::string(cache.Data() ? cache.Data() : "", size_t(cache.Size())) == whole);
        TFileCacheReaderStream* reader = CreateReader(&cache);
        FUZZ_CHECK(ReadInPieces(*reader, input) == whole);
        // Readers still open when the entry goes are freed with it.
        CreateReader(&cache);
    }
    FUZZ_CHECK(MemoryFiles::OpenHandles() == 0);
    return 0;
}
