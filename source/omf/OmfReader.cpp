// The record walk over an object file and the staleness check built on it.
#include "omf/OmfReader.h"

#include "omf/OmfFormat.h"
#include "streams/FileStreams.h"

using namespace Omf;

TOmfFile::TOmfFile(const std::string& FileName, TDepHandler* Handler) : FHandler(Handler) {
    FDependencies.reserve(ReservedDependencies);
    Load(FileName);
}

int64_t FindOptionTrailer(TStream& Stream) {
    // A trailer needs the 16 bytes and room for a record before them; a
    // smaller file (or a refused seek, -1) has none.
    uint8_t trailer[TrailerSize];
    if (Stream.Seek(-int64_t(TrailerSize), soEnd) >= MinOptionOffset &&
        Stream.Read(trailer, TrailerSize) == int32_t(TrailerSize))
        return ParseOptionTrailer(trailer);
    return -1;
}

void TOmfFile::Load(const std::string& FileName) {
    TBufferedReadStream stream(FileName);
    int64_t offset = FindOptionTrailer(stream);
    if (offset >= 0 && stream.Seek(offset, soBeginning) == offset) {
        while (ReadRecord(stream)) {
        }
        // Judged by the options alone first: a mismatch ends the check
        // before the start of the file is read.
        if (FHandler && !FHandler->CheckOptions(FOptionsText))
            return;
    }
    stream.Seek(0, soBeginning);
    while (ReadRecord(stream)) {
    }
}

bool TOmfFile::ReadField(TStream& Stream, void* Buffer, int32_t Count) {
    if (Stream.Read(Buffer, Count) == Count)
        return true;
    FTruncated = true;
    return false;
}

// Each call consumes at least a record header and seeks only forward, by at
// most 65535 bytes, so a walk over any bytes ends at the end of the file.
bool TOmfFile::ReadRecord(TStream& Stream) {
    uint8_t header[RecordHeaderSize];
    int32_t got = Stream.Read(header, RecordHeaderSize);
    if (got != int32_t(RecordHeaderSize)) {
        // No byte at all is the normal end (the trailer's length field points
        // 3 bytes past the end); part of a header is a cut-short file.
        FTruncated = FTruncated || got > 0;
        return false;
    }
    TByteCursor fields(header, RecordHeaderSize);
    uint8_t type;
    uint16_t length;
    fields.ReadU8(type);
    fields.ReadU16(length);
    if (type != CommentRecord) {
        Stream.Seek(length, soCurrent);
        return true;
    }

    uint8_t comment[2]; // comment type, class
    if (!ReadField(Stream, comment, sizeof comment))
        return false;
    // 16-bit arithmetic as in the record: a damaged length wraps and is
    // trusted, which can only move the walk forward.
    uint16_t remaining = uint16_t(length - 2);
    const uint8_t commentClass = comment[1];

    // Option records in front of the first other comment: judge them there.
    if (FHandler && !FOptionsText.empty() && commentClass != TranslatorClass &&
        commentClass != OptionClass && !FHandler->CheckOptions(FOptionsText))
        return false;

    if (commentClass == DependencyClass) {
        if (!ReadDependency(Stream, remaining))
            return false;
    } else if (commentClass == OptionClass) {
        if (!ReadOptionText(Stream, remaining))
            return false;
    }
    // Passes the rest of the record and its check byte, which is never verified.
    if (remaining > 0)
        Stream.Seek(remaining, soCurrent);
    return true;
}

bool TOmfFile::ReadDependency(TStream& Stream, uint16_t& Remaining) {
    // Records too short for a date carry none.
    uint32_t date = 0;
    if (Remaining >= 4) {
        uint8_t bytes[4];
        if (!ReadField(Stream, bytes, sizeof bytes))
            return false;
        TByteCursor(bytes, sizeof bytes).ReadU32(date);
        Remaining = uint16_t(Remaining - 4);
    }
    uint8_t nameLength;
    if (!ReadField(Stream, &nameLength, 1))
        return false;
    Remaining = uint16_t(Remaining - 1);
    // A name length of 0 ends the dependency list and the walk.
    if (nameLength == 0)
        return false;
    char name[255];
    if (!ReadField(Stream, name, nameLength))
        return false;
    FDependencies.push_back({std::string(name, nameLength), static_cast<int32_t>(date)});
    if (FHandler &&
        !FHandler->CheckDependency(FDependencies.back().FileName, FDependencies.back().Date))
        return false;
    Remaining = uint16_t(Remaining - nameLength);
    return true;
}

bool TOmfFile::ReadOptionText(TStream& Stream, uint16_t& Remaining) {
    uint8_t marker;
    if (!ReadField(Stream, &marker, 1))
        return false;
    Remaining = uint16_t(Remaining - 1);
    if (marker != OptionMarker)
        return true;
    uint8_t count;
    if (!ReadField(Stream, &count, 1))
        return false;
    Remaining = uint16_t(Remaining - 1);
    if (count > 0) {
        // Read straight into the joined text; a cut-short piece is dropped.
        size_t at = FOptionsText.size();
        FOptionsText.resize(at + count);
        if (!ReadField(Stream, &FOptionsText[at], count)) {
            FOptionsText.resize(at);
            return false;
        }
        Remaining = uint16_t(Remaining - count);
    }
    return true;
}

bool IsObjectStale(const std::string& ObjectFile, const std::string& ExpectedOptions,
                   const TFileDateFunction& GetFileDate) {
    try {
        TCheckDepHandler handler(ExpectedOptions, GetFileDate);
        TOmfFile object(ObjectFile, &handler);
        return handler.OutOfDate() || object.Dependencies().empty() || object.Truncated();
    } catch (...) {
        // An object that cannot be opened or read is rebuilt; nothing is reported.
        return true;
    }
}
