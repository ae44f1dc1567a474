// Little-endian fields read from and written to bytes: the one bounds-checked
// cursor every byte format of the driver is read with (object files, loaded
// images, code bytes, worker and status records), and the one writer they
// are built with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

// Reads fields from a byte range it does not own. A read that the bytes left
// cannot satisfy fails and leaves the position where it was; from then on
// every read fails, so that a run of reads can be checked once, by Ok().
class TByteCursor {
public:
    TByteCursor(const void* Data, size_t Size)
        : FData(static_cast<const uint8_t*>(Data)), FSize(Data ? Size : 0) {}
    explicit TByteCursor(const std::string& Bytes) : TByteCursor(Bytes.data(), Bytes.size()) {}

    size_t Position() const { return FPos; }
    size_t Remaining() const { return FSize - FPos; }
    bool AtEnd() const { return FPos == FSize; }
    // No read has failed.
    bool Ok() const { return FOk; }

    bool ReadU8(uint8_t& Value) { return ReadLittle(Value); }
    bool ReadU16(uint16_t& Value) { return ReadLittle(Value); }
    bool ReadU32(uint32_t& Value) { return ReadLittle(Value); }
    bool ReadU64(uint64_t& Value) { return ReadLittle(Value); }
    bool ReadI32(int32_t& Value) { return ReadLittle(Value); }
    bool ReadI64(int64_t& Value) { return ReadLittle(Value); }
    // Count bytes as they are.
    bool ReadBytes(size_t Count, std::string& Value) {
        const uint8_t* p = Take(Count);
        if (!p)
            return false;
        Value.assign(reinterpret_cast<const char*>(p), Count);
        return true;
    }
    // Count bytes as they are, behind what Text holds.
    bool AppendBytes(size_t Count, std::string& Text) {
        const uint8_t* p = Take(Count);
        if (!p)
            return false;
        Text.append(reinterpret_cast<const char*>(p), Count);
        return true;
    }
    // The bytes before the next 0, which is consumed with them; fails when
    // no 0 comes before the end.
    bool ReadZeroTerminated(std::string& Value) {
        const void* zero =
            FOk && Remaining() > 0 ? std::memchr(FData + FPos, 0, Remaining()) : nullptr;
        if (!zero)
            return Fail();
        const size_t count = static_cast<const uint8_t*>(zero) - (FData + FPos);
        ReadBytes(count, Value);
        ++FPos;
        return true;
    }
    // Consumes one byte when it exists and equals Expected; fails otherwise.
    bool Expect(uint8_t Expected) {
        if (!FOk || FPos == FSize || FData[FPos] != Expected)
            return Fail();
        ++FPos;
        return true;
    }
    bool Skip(size_t Count) { return Take(Count) != nullptr; }
    // Moves to Offset from the start of the range; fails beyond its end.
    bool Seek(size_t Offset) {
        if (!FOk || Offset > FSize)
            return Fail();
        FPos = Offset;
        return true;
    }

private:
    template <typename TValue> bool ReadLittle(TValue& Value) {
        static_assert(std::is_integral<TValue>::value, "fields are integers");
        using TBits = typename std::make_unsigned<TValue>::type;
        const uint8_t* p = Take(sizeof(TValue));
        if (!p)
            return false;
        TBits bits = 0;
        for (size_t i = 0; i < sizeof(TValue); ++i)
            bits = static_cast<TBits>(bits | TBits(p[i]) << (8 * i));
        Value = static_cast<TValue>(bits);
        return true;
    }
    // The next Count bytes, null when fewer are left.
    const uint8_t* Take(size_t Count) {
        if (!FOk || Count > Remaining()) {
            Fail();
            return nullptr;
        }
        const uint8_t* p = FData + FPos;
        FPos += Count;
        return p;
    }
    bool Fail() {
        FOk = false;
        return false;
    }

    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
    bool FOk = true;
};

// Appends fields to the end of a byte container it is given: a std::string
// or a std::vector<uint8_t>. Every write returns the writer, so that a
// layout reads as one chain.
template <typename TOut> class TByteWriter {
public:
    explicit TByteWriter(TOut& Out) : FOut(Out) {}

    TByteWriter& WriteU8(uint8_t Value) {
        FOut.push_back(static_cast<typename TOut::value_type>(Value));
        return *this;
    }
    TByteWriter& WriteU16(uint16_t Value) { return WriteLittle(Value); }
    TByteWriter& WriteU32(uint32_t Value) { return WriteLittle(Value); }
    TByteWriter& WriteU64(uint64_t Value) { return WriteLittle(Value); }
    TByteWriter& WriteI32(int32_t Value) { return WriteLittle(Value); }
    TByteWriter& WriteI64(int64_t Value) { return WriteLittle(Value); }
    TByteWriter& WriteBytes(const void* Data, size_t Count) {
        const auto* p = static_cast<const uint8_t*>(Data);
        FOut.insert(FOut.end(), p, p + Count);
        return *this;
    }
    TByteWriter& WriteBytes(const std::string& Bytes) {
        return WriteBytes(Bytes.data(), Bytes.size());
    }

private:
    template <typename TValue> TByteWriter& WriteLittle(TValue Value) {
        static_assert(std::is_integral<TValue>::value, "fields are integers");
        const auto bits = static_cast<typename std::make_unsigned<TValue>::type>(Value);
        for (size_t i = 0; i < sizeof(TValue); ++i)
            WriteU8(static_cast<uint8_t>(bits >> (8 * i)));
        return *this;
    }

    TOut& FOut;
};
