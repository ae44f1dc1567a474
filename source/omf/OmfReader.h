// Reading OMF object files: the dependency records the compiler writes, the
// option records and trailer the session appends, and the check that decides
// whether an object must be built again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Utils.h"

class TByteCursor;
class TStream;

// A file's current DOS date and time as the run sees it (date in the high 16
// bits; -1 when the file has none), with its full last-write time where the
// caller knows it. The session passes its file access's Stamp.
using TFileDateFunction = std::function<TFileStamp(const std::string& FileName)>;

// Receives what the reader finds. Each operation returns false to stop the walk.
class TDepHandler {
public:
    virtual ~TDepHandler() = default;
    // Called for every dependency record, in file order.
    virtual bool CheckDependency(const std::string& FileName, int32_t RecordedDate) = 0;
    // Called with the option text collected so far.
    virtual bool CheckOptions(const std::string& OptionsText) = 0;
};

// The handler of the staleness check: compares each recorded date with the
// file's current one and the recorded options with the expected text.
class TCheckDepHandler : public TDepHandler {
public:
    // Without GetFileDate, dates come from FileStamp.
    TCheckDepHandler(std::string ExpectedOptions, TFileDateFunction GetFileDate);

    // Only equality of the DOS stamps counts: an older file is as stale as a
    // newer one, and a vanished file (-1) never matches.
    bool CheckDependency(const std::string& FileName, int32_t RecordedDate) override;
    // An empty expected text accepts anything. Otherwise the texts must have
    // the same length and hold the same arguments, in any order, letter case
    // counting.
    bool CheckOptions(const std::string& OptionsText) override;

    // Set by the first mismatch, never cleared.
    bool OutOfDate() const { return FOutOfDate; }
    // The latest full last-write time among the dependencies that matched;
    // 0 when none was known. A file changed within the two seconds of its
    // recorded stamp keeps the stamp but is later than the object.
    uint64_t NewestWriteTime() const { return FNewestWriteTime; }

private:
    bool HoldsSameArguments(const std::string& OptionsText) const;

    std::string FOptions;
    TFileDateFunction FGetFileDate;
    bool FOutOfDate = false;
    uint64_t FNewestWriteTime = 0;
    // The last text accepted by the order-free comparison: the walk offers the
    // same text again at every later comment record.
    std::string FAcceptedOptions;
};

struct TOmfDependency {
    std::string FileName;
    int32_t Date; // DOS date and time as recorded; 0 when the record has none
};

// Walks the records of one object file and hands what it finds to a handler.
// All reading happens in the constructor.
class TOmfFile {
public:
    static constexpr size_t ReservedDependencies = 300;
    // Objects up to this size are read whole with one read.
    static constexpr size_t WholeReadLimit = 262144;

    // Handler is not owned and may be null (the reader only collects then).
    // Raises when the file cannot be opened.
    TOmfFile(const std::string& FileName, TDepHandler* Handler);

    // The dependency records read up to where the walk stopped, in file order,
    // duplicates kept.
    const std::vector<TOmfDependency>& Dependencies() const { return FDependencies; }
    // The texts of the option records read, joined without separator.
    const std::string& OptionsText() const { return FOptionsText; }
    // The object's own last-write time (as TFileStamp::WriteTime); 0 unknown.
    uint64_t WriteTime() const { return FWriteTime; }
    // The file ended inside a field the reader had to read: a record header
    // cut short, a record running past the end, or a dependency or option
    // record cut inside its content.
    bool Truncated() const { return FTruncated; }
    // The walk from the start reached a MODEND record that ends exactly where
    // the module's bytes end (the end of the file, or the first option record
    // when a valid trailer exists), every record inside them and every field
    // inside its record, and no record either walk read has a check byte
    // that disagrees with its bytes. What an interrupted write or a changed
    // byte leaves behind is not.
    bool Complete() const { return FComplete && !FDamaged; }

private:
    void Load(const std::string& FileName);
    // The record walk over the object's bytes in Stream.
    void Walk(TStream& Stream);
    // Reads one record; false to stop the walk.
    bool ReadRecord(TStream& Stream);
    // Reads the next record whole into FRecord; false to stop the walk (the
    // end of the file, a record the region cannot hold, a check byte that
    // does not agree with the record, or MODEND).
    bool NextRecord(TStream& Stream);
    // Passes the records behind the dependency list, checked but not
    // interpreted, up to MODEND.
    void SkipToModuleEnd(TStream& Stream);
    // From the fields behind a comment's class, up to the record's end.
    bool ReadDependency(TByteCursor& Fields);
    bool ReadOptionText(TByteCursor& Fields);
    // Reads exactly Count bytes; a shorter read marks the file truncated.
    bool ReadField(TStream& Stream, void* Buffer, int32_t Count);

    std::vector<TOmfDependency> FDependencies;
    std::string FOptionsText;
    uint64_t FWriteTime = 0;
    TDepHandler* FHandler;
    bool FTruncated = false;
    bool FComplete = false;
    // A record's check byte disagreed with its bytes.
    bool FDamaged = false;
    // A dependency record with a name length of 0 was read.
    bool FListEnded = false;
    // The walk reads the option records the session appended, not the
    // module's own.
    bool FReadingOptions = false;
    // File offset of the walk.
    int64_t FPosition = 0;
    // Where the records of the current walk end: the module's at the end of
    // the file or at the first option record, the option records' at the
    // trailer.
    int64_t FRegionEnd = 0;
    // The record read last: header, content and check byte.
    std::vector<uint8_t> FRecord;
};

// True when the object must be built again: it cannot be read, is not
// complete, records no dependency, a recorded file has another date now or
// was written later than the object, or its recorded options differ from
// ExpectedOptions. Never raises.
bool IsObjectStale(const std::string& ObjectFile, const std::string& ExpectedOptions,
                   const TFileDateFunction& GetFileDate);

// Where the option records of the object in Stream begin, when its last 16
// bytes are a valid option trailer; -1 otherwise. Leaves the position behind
// the trailer.
int64_t FindOptionTrailer(TStream& Stream);

// The bytes that WriteOptionRecords appends to an object at file offset
// Start: one option record per stretch of at most 255 bytes of OptionText
// (none for an empty text), then the 16-byte trailer that points at Start.
std::string BuildOptionRecords(const std::string& OptionText, int64_t Start);
