/*
 * Serves the compiler's openings and file dates from tables that remember what the run has found,
 * so that the system is asked as little as possible. OpenRead tries known misses, cached files,
 * generated text, the shared table and last the disk, and what it learns there fills the tables
 * for later calls. Stamp works likewise for dates and shares the existence table with it.
 * ShareWith offers cached files and known misses to the other processes. Between BeginRecord and
 * EndRecord the answers of OpenRead are also noted, once per name.
 */
#include "session/FileAccess.h"

#include "session/RunReport.h"
#include "session/SharedFiles.h"
#include "streams/FileStreams.h"

namespace {

// Others may read the file while this handle is open, but not write to it. The opening fails while
// someone else holds the file open for writing.
HANDLE OpenExistingForReading(const std::string& Name) {
    return CreateFileA(Name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

bool FitsTheFileCache(int64_t Size, int64_t Held) {
    // Empty files are refused. With 48 MiB held, a file of 16 MiB just fits, since the sum is
    // exactly 64 MiB; with one byte more held it does not.
    return Size > 0 && Size <= CachedFileLimit && Held + Size <= CachedBytesLimit;
}

TFileAccess::TFileAccess(TRunCounters& Counters, TSourceTexts& Texts)
    : FCounters(Counters), FTexts(Texts), FFileExists(std::make_unique<TStringIntegerHash>()),
      FFileDates(std::make_unique<TStringIntegerHash>()),
      FWriteTimeIndex(std::make_unique<TStringIntegerHash>()),
      FCacheIndex(std::make_unique<TStringIntegerHash>()) {
}

TFileAccess::~TFileAccess() = default;

TFileAccess::TOpening TFileAccess::OpenRead(const std::string& Name) {
    // The three tables share the key, so one hash of it serves them all.
    const uint32_t hash = HashString(Name);
    int32_t exists, index;
    bool known = FFileExists->Find(hash, Name, exists);
    // A remembered miss ends the search before the cache, the session's texts or the system are
    // asked.
    if (known && exists == 0) {
        ++FCounters.MissesFromCache;
        RecordMiss(Name);
        return {};
    }
    if (FCacheIndex->Find(hash, Name, index)) {
        ++FCounters.OpensFromCache;
        // The reader gets a plain pointer. FCachedFiles owns the entry, and nothing in this class
        // removes one, so entries last as long as this object.
        const std::shared_ptr<TFileCache>& entry = FCachedFiles[index];
        RecordCached(Name, entry);
        return {CreateReader(entry.get())};
    }

    std::string text;
    if (FTexts.GeneratedText(Name, text)) {
        ++FCounters.OpensGenerated;
        // Recorded before the move below takes the text away.
        RecordGenerated(Name, text);
        return {new TMemoryStream(std::move(text))};
    }

    TSharedFileEntry shared;
    bool readNow = false;
    // A name answered as missing or with bytes in this block never reaches InjectedText below.
    // MayCache therefore has to refuse a name that needs text put in front of it.
    if (FShared && FTexts.MayCache(Name) && FShared->Find(Name, shared, readNow)) {
        // Counted as one process counts it: from the system by the reading
        // that published it, from the cache afterwards.
        if (shared.Kind == TSharedFileKind::Missing) {
            // With this entry the next opening of the name stops at the first test of the method.
            FFileExists->Add(hash, Name, 0);
            ++(readNow ? FCounters.MissesFromSystem : FCounters.MissesFromCache);
            RecordMiss(Name);
            return {};
        }
        if (shared.Kind == TSharedFileKind::Bytes) {
            // This also enters the name in FCacheIndex, so later openings no longer ask the shared
            // table.
            std::shared_ptr<TFileCache> entry = CacheShared(hash, Name, shared);
            if (readNow) {
                ++FCounters.OpensFromDisk;
                FCounters.BytesFromDisk += shared.Size;
            } else {
                ++FCounters.OpensFromCache;
            }
            RecordCached(Name, entry);
            return {CreateReader(entry.get())};
        }
        // Unshared: read here, as without the table.
        RememberShared(hash, Name, shared.WriteTime);
        // The shared table has vouched for the file, so it is opened directly below, without the
        // attribute query.
        known = true;
        exists = 1;
    }

    // A known miss has returned above, so only existing and unknown names get here.
    HANDLE handle =
        known && exists == 1 ? OpenExistingForReading(Name) : OpenAndRemember(hash, Name);
    if (handle == INVALID_HANDLE_VALUE) {
        // Folders and files that cannot be opened are treated as missing too. A name ruled out by
        // a folder listing is also counted as a miss from the system.
        FFileExists->Add(hash, Name, 0);
        ++FCounters.MissesFromSystem;
        RecordMiss(Name);
        return {};
    }

    if (FTexts.InjectedText(Name, text)) {
        ++FCounters.OpensGenerated;
        RecordFileRead(Name, TReadSource::Injected, handle, text);
        // The stream reads on from the handle, so the handle stays open and goes to the caller
        // with it.
        return {new TInjectStream(handle, text), handle};
    }
    // Counted as a disk opening even if the file joins the cache now; the next opening then counts
    // as one from the cache.
    ++FCounters.OpensFromDisk;
    if (FTexts.MayCache(Name)) {
        // Without an entry the handle stays open for the stream made below. With one, even this
        // first opening is recorded as a cache read, because the compiler gets the entry's bytes.
        if (std::shared_ptr<TFileCache> entry = CacheOpenedFile(Name, handle)) {
            CloseHandle(handle);
            RecordCached(Name, entry);
            return {CreateReader(entry.get())};
        }
    }
    RecordFileRead(Name, TReadSource::Disk, handle, "");
    // Cached or not: UTF-16 and UTF-32 are decoded.
    return {CreateSourceReadStream(handle), handle};
}

// Opens a name not known to exist: its attributes tell a missing file or a
// folder without an open, and give the date that the run then remembers.
HANDLE TFileAccess::OpenAndRemember(uint32_t Hash, const std::string& Name) {
    // Most names an include search tries are missing; once their folder has
    // been listed, the list tells them without a system call each.
    if (FHeaderSearch.IsSurelyMissing(Name))
        return INVALID_HANDLE_VALUE;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(Name.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return INVALID_HANDLE_VALUE;
    HANDLE handle = OpenExistingForReading(Name);
    // A failed opening leaves no trace here, neither existence nor date; OpenRead records the
    // miss.
    if (handle != INVALID_HANDLE_VALUE) {
        FFileExists->Add(Hash, Name, 1);
        RememberTime(Hash, Name, data.ftLastWriteTime);
    }
    return handle;
}

std::shared_ptr<TFileCache> TFileAccess::CacheOpenedFile(const std::string& Name, HANDLE Handle) {
    LARGE_INTEGER size;
    // The size test also keeps the cast to int32_t below in range, as 16 MiB is the most that
    // passes. OpenRead calls this only for names without an entry, so a name gets one entry at
    // most.
    if (!GetFileSizeEx(Handle, &size) || !FitsTheFileCache(size.QuadPart, FCachedBytes))
        return nullptr;
    auto entry = std::make_shared<TFileCache>(Handle, static_cast<int32_t>(size.QuadPart));
    // The count takes the file's size on disk, whereas the cache's bound is charged with the size
    // of the entry.
    FCounters.BytesFromDisk += size.QuadPart;
    // A UTF-16 or UTF-32 file is held as its UTF-8 text, which may be longer.
    FCachedBytes += entry->Size();
    FCachedFiles.push_back(entry);
    // Taken after the push, so the index is that of the new last element.
    const int32_t index = static_cast<int32_t>(FCachedFiles.size() - 1);
    FCacheIndex->Add(HashString(Name), Name, index);
    return entry;
}

std::shared_ptr<TFileCache> TFileAccess::CacheShared(uint32_t Hash, const std::string& Name,
                                                     const TSharedFileEntry& Shared) {
    // No size test is made, and FCachedBytes stays as it is: shared entries use up none of the 64
    // MiB.
    auto entry = std::make_shared<TFileCache>(Shared.Data, int32_t(Shared.Size), FShared);
    FCachedFiles.push_back(entry);
    FCacheIndex->Add(Hash, Name, static_cast<int32_t>(FCachedFiles.size() - 1));
    RememberShared(Hash, Name, Shared.WriteTime);
    return entry;
}

// The date that goes with the shared reading, unless this process has one.
void TFileAccess::RememberShared(uint32_t Hash, const std::string& Name, uint64_t WriteTime) {
    // Existence and date are tested apart, because Stamp can remember a date of -1 without
    // recording existence.
    if (!FFileExists->ContainsHashed(Hash, Name))
        FFileExists->Add(Hash, Name, 1);
    // A time of 0 means none is known. Storing nothing then leaves Stamp free to ask the system
    // later.
    if (WriteTime != 0 && !FFileDates->ContainsHashed(Hash, Name))
        RememberTime(Hash, Name, FileTimeOf(WriteTime));
}

void TFileAccess::ShareWith(std::shared_ptr<TSharedFiles> Shared) {
    FShared = std::move(Shared);
    // Only the owning process publishes; the others just use the table from here on. A null Shared
    // ends the sharing, since OpenRead and SharedStamp test for it.
    if (!FShared || !FShared->Owns())
        return;
    FCacheIndex->ForEach([this](const std::string& Name, int32_t Index) {
        const TFileCache& cached = *FCachedFiles[size_t(Index)];
        TSharedFileEntry entry;
        entry.Kind = TSharedFileKind::Bytes;
        entry.Data = cached.Data();
        entry.Size = uint32_t(cached.Size());
        int32_t time;
        // A cached file whose date was never learnt is offered without setting a time.
        if (FWriteTimeIndex->Find(HashString(Name), Name, time))
            entry.WriteTime = FFileWriteTimes[size_t(time)];
        FShared->Offer(Name, entry);
    });
    // Names known to exist but not cached are not offered, as there are no bytes to give.
    FFileExists->ForEach([this](const std::string& Name, int32_t Exists) {
        if (Exists == 0)
            FShared->Offer(Name, TSharedFileEntry());
    });
}

TFileAccess::TKnown TFileAccess::Known(const std::string& Name) const {
    int32_t exists;
    // Only the existence table is asked, so Unknown may also be the answer for a name that a
    // folder listing or the shared table could settle.
    if (!FFileExists->Find(HashString(Name), Name, exists))
        return TKnown::Unknown;
    return exists ? TKnown::Exists : TKnown::Missing;
}

bool TFileAccess::KnownDate(const std::string& Name, int32_t& Date) const {
    return FFileDates->Find(HashString(Name), Name, Date);
}

TFileStamp TFileAccess::Stamp(const std::string& Name) {
    const uint32_t hash = HashString(Name);
    int32_t date;
    if (FFileDates->Find(hash, Name, date)) {
        int32_t index;
        // A remembered date without a full time gives 0, the same value Stamp returned when it
        // first stored that date.
        return {date,
                FWriteTimeIndex->Find(hash, Name, index) ? FFileWriteTimes[size_t(index)] : 0};
    }
    TFileStamp stamp;
    // The order matters: generated source has no file of its own to query, and the shared time
    // belongs to the bytes the run has read, so the system comes last.
    if (!FTexts.GeneratedStamp(Name, stamp) && !SharedStamp(Name, stamp))
        stamp = FileStamp(Name);
    // A date of -1 is stored as well, so a name without a date costs one query and not one per
    // call.
    FFileDates->Add(hash, Name, stamp.Date);
    if (stamp.WriteTime != 0)
        RememberWriteTime(hash, Name, stamp.WriteTime);
    // A date proves that the name exists, but -1 is not taken as proof that it is missing. An
    // existing record, even of a miss, is left alone.
    if (stamp.Date != -1 && !FFileExists->ContainsHashed(hash, Name))
        FFileExists->Add(hash, Name, 1);
    return stamp;
}

bool TFileAccess::SharedStamp(const std::string& Name, TFileStamp& Stamp) const {
    TSharedFileEntry shared;
    if (!FShared || !FShared->Published(Name, shared) || shared.WriteTime == 0)
        return false;
    // Both parts come from the one shared time, so the DOS date and the full time agree.
    Stamp = TFileStamp(DosFileStamp(FileTimeOf(shared.WriteTime)), shared.WriteTime);
    return true;
}

void TFileAccess::RememberFound(const std::string& Name, const FILETIME& WriteTime) {
    const uint32_t hash = HashString(Name);
    RememberTime(hash, Name, WriteTime);
    // OpenRead can then open the name directly, without the listing or the attribute query.
    FFileExists->Add(hash, Name, 1);
}

void TFileAccess::RememberTime(uint32_t Hash, const std::string& Name, const FILETIME& WriteTime) {
    // DOS times count in steps of two seconds, so the full time is kept beside the date to tell
    // closer changes apart.
    FFileDates->Add(Hash, Name, DosFileStamp(WriteTime));
    RememberWriteTime(Hash, Name, FileTimeValue(WriteTime));
}

void TFileAccess::RememberWriteTime(uint32_t Hash, const std::string& Name, uint64_t WriteTime) {
    // The index is the length before the push: with three times stored, the new one gets index 3.
    // Swapping the two lines would point past the end.
    FWriteTimeIndex->Add(Hash, Name, static_cast<int32_t>(FFileWriteTimes.size()));
    FFileWriteTimes.push_back(WriteTime);
}

bool TFileAccess::IsCached(const std::string& Name) const {
    return FCacheIndex->Contains(Name);
}

TFileAccess::TTableChains TFileAccess::Chains() const {
    // The order must match the fields of TTableChains. They share one type, so the compiler would
    // not notice a swap.
    return {FFileDates->Chains(), FFileExists->Chains(), FCacheIndex->Chains(),
            FWriteTimeIndex->Chains()};
}

void TFileAccess::BeginRecord() {
    // Starting again without EndRecord discards what was recorded so far.
    FRecord = TCompileReads();
    FRecordedReads.clear();
    FRecordedMisses.clear();
    FRecording = true;
}

TCompileReads TFileAccess::EndRecord() {
    FRecording = false;
    // The two sets serve only to spot repeated names; the result does not need them.
    FRecordedReads.clear();
    FRecordedMisses.clear();
    return std::move(FRecord);
}

void TFileAccess::RecordObject(const std::string& Name, std::string Bytes) {
    if (!FRecording)
        return;
    FRecord.ObjectName = Name;
    FRecord.ObjectBytes = std::move(Bytes);
}

bool TFileAccess::IsNewRead(const std::string& Name) {
    // This test also marks the name, so a second call for the same opening would answer false.
    // Outside a recording the set stays untouched.
    return FRecording && FRecordedReads.insert(Name).second;
}

void TFileAccess::RecordCached(const std::string& Name, std::shared_ptr<const TFileCache> Entry) {
    if (!IsNewRead(Name))
        return;
    TFileRead& read = FRecord.Opened.emplace_back();
    read.Name = Name;
    read.Source = TReadSource::Cache;
    // The record shares ownership, so the entry outlives this object if the record does.
    read.Entry = std::move(Entry);
}

void TFileAccess::RecordGenerated(const std::string& Name, const std::string& Text) {
    if (!IsNewRead(Name))
        return;
    TFileRead& read = FRecord.Opened.emplace_back();
    read.Name = Name;
    read.Source = TReadSource::Generated;
    read.Text = Text;
}

// A file's size and last-write time, from the handle the compiler reads: one
// query, and no byte read.
void TFileAccess::RecordFileRead(const std::string& Name, TReadSource Source, HANDLE Handle,
                                 const std::string& Text) {
    if (!IsNewRead(Name))
        return;
    TFileRead& read = FRecord.Opened.emplace_back();
    read.Name = Name;
    read.Source = Source;
    read.Text = Text;
    BY_HANDLE_FILE_INFORMATION info;
    // If the query fails, size and time keep their defaults of 0 and the read is still recorded.
    if (GetFileInformationByHandle(Handle, &info)) {
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. High 1 and low 5 give 4294967301.
        read.Size = int64_t(uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
        read.WriteTime = FileTimeValue(info.ftLastWriteTime);
    }
}

void TFileAccess::RecordMiss(const std::string& Name) {
    // Misses have a set of their own, so a name that fails once and opens later appears in both
    // lists.
    if (FRecording && FRecordedMisses.insert(Name).second)
        FRecord.Missed.push_back(Name);
}
