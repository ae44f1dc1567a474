// The option records the driver appends to object files, as the end-to-end
// tests read them back.
#pragma once

#include <cstdint>
#include <string>

// The option text of the records that the trailer at the end of Bytes points
// at; "<none>" when the file does not end with a trailer.
// The fixed bytes that begin a trailer.
inline const std::string TrailerHead("\x88\x10\x00\x00\xFF\x00\x00", 7);

inline std::string RecordedOptions(const std::string& Bytes) {
    const std::string& head = TrailerHead;
    if (Bytes.size() < 20 || Bytes.compare(Bytes.size() - 16, 7, head) != 0 || Bytes.back() != 0)
        return "<none>";
    uint64_t start = 0;
    for (int i = 7; i >= 0; --i)
        start = start << 8 | uint8_t(Bytes[Bytes.size() - 9 + i]);
    std::string text;
    // Each record: 88, length, 00 FF 00, count, text, check byte.
    for (size_t at = size_t(start); at + 16 < Bytes.size(); at += 8 + uint8_t(Bytes[at + 6]))
        text += Bytes.substr(at + 7, uint8_t(Bytes[at + 6]));
    return text;
}

// How often the trailer's fixed bytes occur in Bytes: 1 for an object that got
// its records once.
inline int TrailerCount(const std::string& Bytes) {
    int count = 0;
    for (size_t at = Bytes.find(TrailerHead); at != std::string::npos;
         at = Bytes.find(TrailerHead, at + 1))
        ++count;
    return count;
}
