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

namespace {

// MODEND, 16-bit and 32-bit form.
bool IsModuleEnd(uint8_t Type) {
    return (Type & 0xFE) == 0x8A;
}

} // namespace

void TOmfFile::Load(const std::string& FileName) {
    // An object of usual size is read with one read; its records, the
    // trailer at its end included, are walked in memory. A large one is read
    // through the buffer as far as the walk goes.
    {
        TFileStream file(FileName);
        FILETIME written;
        if (GetFileTime(file.Handle(), nullptr, nullptr, &written))
            FWriteTime = FileTimeValue(written);
        LARGE_INTEGER size;
        if (GetFileSizeEx(file.Handle(), &size) && size.QuadPart <= int64_t(WholeReadLimit)) {
            TFileImageStream image(file.Handle(), size.QuadPart);
            Walk(image);
            return;
        }
    }
    TBufferedReadStream stream(FileName);
    Walk(stream);
}

void TOmfFile::Walk(TStream& Stream) {
    const int64_t fileSize = Stream.Seek(0, soEnd);
    int64_t offset = FindOptionTrailer(Stream);
    if (offset >= 0 && Stream.Seek(offset, soBeginning) == offset) {
        FPosition = offset;
        while (ReadRecord(Stream)) {
        }
        // Judged by the options alone first: a mismatch ends the check
        // before the start of the file is read.
        if (FHandler && !FHandler->CheckOptions(FOptionsText))
            return;
    }
    // The module's own records end where the appended option records begin.
    FModuleEnd = offset >= 0 ? offset : fileSize;
    FPosition = Stream.Seek(0, soBeginning);
    while (ReadRecord(Stream)) {
    }
    if (FListEnded)
        SkipToModuleEnd(Stream);
}

bool TOmfFile::ReadField(TStream& Stream, void* Buffer, int32_t Count) {
    int32_t got = Stream.Read(Buffer, Count);
    FPosition += got;
    if (got == Count)
        return true;
    FTruncated = true;
    return false;
}

bool TOmfFile::NextRecord(TStream& Stream, uint8_t& Type, int64_t& End) {
    uint8_t header[RecordHeaderSize];
    int32_t got = Stream.Read(header, RecordHeaderSize);
    FPosition += got;
    if (got != int32_t(RecordHeaderSize)) {
        // No byte at all is the normal end (the trailer's length field points
        // 3 bytes past the end); part of a header is a cut-short file.
        FTruncated = FTruncated || got > 0;
        return false;
    }
    TByteCursor fields(header, RecordHeaderSize);
    uint16_t length;
    fields.ReadU8(Type);
    fields.ReadU16(length);
    End = FPosition + length;
    if (FModuleEnd < 0)
        return true;
    if (End > FModuleEnd) {
        // A cut file, a damaged length, or a module running into the option
        // records: none of it is trusted.
        FTruncated = true;
        return false;
    }
    if (IsModuleEnd(Type)) {
        FComplete = End == FModuleEnd;
        return false;
    }
    return true;
}

bool TOmfFile::SkipTo(TStream& Stream, int64_t End) {
    if (FPosition > End)
        return false;
    if (FPosition < End)
        Stream.Seek(End - FPosition, soCurrent);
    FPosition = End;
    return true;
}

void TOmfFile::SkipToModuleEnd(TStream& Stream) {
    // Headers only: no body is read, and the seeks stay inside the read
    // buffer wherever the records are small.
    uint8_t type;
    int64_t end;
    while (NextRecord(Stream, type, end))
        SkipTo(Stream, end);
}

// Each call consumes at least a record header and seeks only forward, by at
// most 65535 bytes, so a walk over any bytes ends at the end of the file.
bool TOmfFile::ReadRecord(TStream& Stream) {
    uint8_t type;
    int64_t end;
    if (!NextRecord(Stream, type, end))
        return false;
    if (type != CommentRecord)
        return SkipTo(Stream, end);

    uint8_t comment[2]; // comment type, class
    if (!ReadField(Stream, comment, sizeof comment))
        return false;
    const uint8_t commentClass = comment[1];

    // Option records in front of the first other comment: judge them there.
    if (FHandler && !FOptionsText.empty() && commentClass != TranslatorClass &&
        commentClass != OptionClass && !FHandler->CheckOptions(FOptionsText))
        return false;

    if (commentClass == DependencyClass) {
        if (!ReadDependency(Stream, end)) {
            // The end of the list: the walk to MODEND goes on behind it.
            if (FListEnded)
                FListEnded = SkipTo(Stream, end);
            return false;
        }
    } else if (commentClass == OptionClass) {
        if (!ReadOptionText(Stream))
            return false;
    }
    // Passes the rest of the record and its check byte, which is never
    // verified. Fields that ran past the record mean a damaged length.
    return SkipTo(Stream, end);
}

bool TOmfFile::ReadDependency(TStream& Stream, int64_t End) {
    // Records too short for a date carry none.
    uint32_t date = 0;
    if (End - FPosition >= 4) {
        uint8_t bytes[4];
        if (!ReadField(Stream, bytes, sizeof bytes))
            return false;
        TByteCursor(bytes, sizeof bytes).ReadU32(date);
    }
    uint8_t nameLength;
    if (!ReadField(Stream, &nameLength, 1))
        return false;
    // A name length of 0 ends the dependency list and the walk.
    if (nameLength == 0) {
        FListEnded = true;
        return false;
    }
    char name[255];
    if (!ReadField(Stream, name, nameLength))
        return false;
    FDependencies.push_back({std::string(name, nameLength), static_cast<int32_t>(date)});
    return !FHandler ||
           FHandler->CheckDependency(FDependencies.back().FileName, FDependencies.back().Date);
}

bool TOmfFile::ReadOptionText(TStream& Stream) {
    uint8_t marker;
    if (!ReadField(Stream, &marker, 1))
        return false;
    if (marker != OptionMarker)
        return true;
    uint8_t count;
    if (!ReadField(Stream, &count, 1))
        return false;
    if (count > 0) {
        // Read straight into the joined text; a cut-short piece is dropped.
        size_t at = FOptionsText.size();
        FOptionsText.resize(at + count);
        if (!ReadField(Stream, &FOptionsText[at], count)) {
            FOptionsText.resize(at);
            return false;
        }
    }
    return true;
}

bool IsObjectStale(const std::string& ObjectFile, const std::string& ExpectedOptions,
                   const TFileDateFunction& GetFileDate) {
    try {
        TCheckDepHandler handler(ExpectedOptions, GetFileDate);
        TOmfFile object(ObjectFile, &handler);
        // A file written after the object, as a make rule would judge it.
        const bool newerFile =
            object.WriteTime() != 0 && handler.NewestWriteTime() > object.WriteTime();
        return handler.OutOfDate() || object.Dependencies().empty() || !object.Complete() ||
               newerFile;
    } catch (...) {
        // An object that cannot be opened or read is rebuilt; nothing is reported.
        return true;
    }
}
