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
        FRegionEnd = fileSize - int64_t(TrailerSize);
        // The session's records fill the stretch up to the trailer; one that
        // stops the walk before it (a wrong check byte, a length or a field
        // that does not fit) was damaged, and nothing they say counts.
        FReadingOptions = true;
        while (FPosition < FRegionEnd)
            if (!ReadRecord(Stream)) {
                FDamaged = true;
                return;
            }
        FReadingOptions = false;
        // Judged by the options alone first: a mismatch ends the check
        // before the start of the file is read.
        if (FHandler && !FHandler->CheckOptions(FOptionsText))
            return;
    }
    // The module's own records end where the appended option records begin.
    FRegionEnd = offset >= 0 ? offset : fileSize;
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

bool TOmfFile::NextRecord(TStream& Stream) {
    uint8_t header[RecordHeaderSize];
    int32_t got = Stream.Read(header, RecordHeaderSize);
    FPosition += got;
    if (got != int32_t(RecordHeaderSize)) {
        // No byte at all is the normal end; part of a header is a cut-short
        // file.
        FTruncated = FTruncated || got > 0;
        return false;
    }
    TByteCursor fields(header, RecordHeaderSize);
    uint8_t type;
    uint16_t length;
    fields.ReadU8(type);
    fields.ReadU16(length);
    if (FPosition + length > FRegionEnd) {
        // A cut file, a damaged length, or a module running into the option
        // records: none of it is trusted.
        FTruncated = true;
        return false;
    }
    // The whole record: its check byte covers every byte of it.
    FRecord.assign(header, header + RecordHeaderSize);
    FRecord.resize(RecordHeaderSize + length);
    if (!ReadField(Stream, FRecord.data() + RecordHeaderSize, length))
        return false;
    if (length > 0 && !CheckByteAgrees(FRecord.data(), FRecord.size(), FReadingOptions)) {
        FDamaged = true;
        return false;
    }
    if (!FReadingOptions && IsModuleEnd(type)) {
        FComplete = FPosition == FRegionEnd;
        return false;
    }
    return true;
}

void TOmfFile::SkipToModuleEnd(TStream& Stream) {
    // Every record is read for its check byte; none is interpreted.
    while (NextRecord(Stream)) {
    }
}

// Each call consumes at least a record header and reads only forward, at most
// 65535 bytes, so a walk over any bytes ends at the end of the file.
bool TOmfFile::ReadRecord(TStream& Stream) {
    if (!NextRecord(Stream))
        return false;
    if (FRecord[0] != CommentRecord)
        return true;

    // The comment's fields, up to and with the check byte, which the compiler's
    // dependency records let stand for the name length that ends the list.
    TByteCursor fields(FRecord.data() + RecordHeaderSize, FRecord.size() - RecordHeaderSize);
    uint8_t commentType, commentClass;
    if (!fields.ReadU8(commentType) || !fields.ReadU8(commentClass))
        return false;

    // Option records in front of the first other comment: judge them there.
    if (FHandler && !FOptionsText.empty() && commentClass != TranslatorClass &&
        commentClass != OptionClass && !FHandler->CheckOptions(FOptionsText))
        return false;

    if (commentClass == DependencyClass)
        return ReadDependency(fields);
    if (commentClass == OptionClass)
        return ReadOptionText(fields);
    return true;
}

bool TOmfFile::ReadDependency(TByteCursor& Fields) {
    // Records too short for a date carry none.
    uint32_t date = 0;
    if (Fields.Remaining() >= 4)
        Fields.ReadU32(date);
    uint8_t nameLength;
    if (!Fields.ReadU8(nameLength))
        return false;
    // A name length of 0 ends the dependency list and the walk; the walk to
    // MODEND goes on behind it.
    if (nameLength == 0) {
        FListEnded = true;
        return false;
    }
    std::string name;
    if (!Fields.AppendBytes(nameLength, name))
        return false;
    FDependencies.push_back({std::move(name), static_cast<int32_t>(date)});
    return !FHandler ||
           FHandler->CheckDependency(FDependencies.back().FileName, FDependencies.back().Date);
}

bool TOmfFile::ReadOptionText(TByteCursor& Fields) {
    uint8_t marker;
    if (!Fields.ReadU8(marker))
        return false;
    if (marker != OptionMarker)
        return true;
    uint8_t count;
    return Fields.ReadU8(count) && Fields.AppendBytes(count, FOptionsText);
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
