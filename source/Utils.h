// Utilities shared by the driver, the session, the callbacks and the
// dependency check: the string-to-integer hash and the command-line, path,
// time-stamp and console-text helpers. Strings are byte strings in the ANSI
// code page; an absent string and an empty one are the same.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

using TStringList = std::vector<std::string>;

// Directory of the running program without a trailing backslash; set before
// the entry runs, and possibly replaced by the entry with the compiler folder.
extern std::string CompilerDir;
// Full name of the running program's file.
std::string ProgramFile();
// The process's current folder as the system gives it, of any length; empty
// when it cannot be read.
std::string CurrentDir();

// True when the back end in use is comp32x.dll (set by the binding): compiler
// texts are UTF-8 then, and list options go one value per option.
extern bool Comp32xLoaded;

// The run time's failed-assertion error.
class EAssertionFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- String-to-integer hash -------------------------------------------------

// A key's 32-bit hash, case-sensitive: FNV-1a over its bytes, then a final mix
// so that the low bits, which pick a bucket, depend on every byte of the key.
uint32_t HashString(const std::string& Key);

// How a table's entries spread over its buckets.
struct THashChains {
    int32_t Entries = 0;
    int32_t Buckets = 0;
    int32_t BucketsUsed = 0;
    int32_t LongestChain = 0;
};

// Chained hash from strings to 32-bit integers, case-sensitive. Its bucket
// count doubles whenever it holds more entries than buckets, so a lookup walks
// about one entry however many the table holds. The caller hashes a key once
// with HashString and passes the hash to lookup and insertion; an entry is
// found only with the hash it was added with. Equal keys may be added twice:
// the newest is found.
class TStringIntegerHash {
public:
    static constexpr uint32_t InitialBuckets = 16;

    TStringIntegerHash();
    virtual ~TStringIntegerHash() = default;
    TStringIntegerHash(const TStringIntegerHash&) = delete;
    TStringIntegerHash& operator=(const TStringIntegerHash&) = delete;

    int32_t Add(uint32_t Hash, const std::string& Key, int32_t Value);
    bool Find(uint32_t Hash, const std::string& Key, int32_t& Value) const;
    bool ContainsHashed(uint32_t Hash, const std::string& Key) const;
    bool Contains(const std::string& Key) const;
    virtual void Clear();

    int32_t Count() const { return static_cast<int32_t>(FCount); }
    THashChains Chains() const;
    // Calls Visit(Key, Value) for each key once, with the value Find gives,
    // in the order those values were added.
    void ForEach(const std::function<void(const std::string& Key, int32_t Value)>& Visit) const;

private:
    static constexpr uint32_t NoItem = UINT32_MAX;

    struct TItem {
        // Into the table's key storage.
        const char* Key;
        uint32_t KeySize;
        int32_t Value;
        uint32_t Hash;
        // The next older entry of the same bucket, or NoItem.
        uint32_t Next;
    };

    // Entries and the bytes of their keys live in blocks that the table
    // keeps until it is cleared. Under Wine's heap this matters: keys added
    // one by one among a parse's short-lived strings would each keep a gap
    // open when those are freed, and every later allocation of that size
    // walks all the gaps.
    static constexpr uint32_t BlockSize = 512;
    static constexpr size_t KeyBlockSize = 65536;

    TItem& Item(uint32_t Index) const { return FBlocks[Index / BlockSize][Index % BlockSize]; }
    const TItem* FindItem(uint32_t Hash, const std::string& Key) const;
    uint32_t& Head(uint32_t Hash) { return FHeads[Hash & (FHeads.size() - 1)]; }
    const char* StoreKey(const std::string& Key);
    // Twice the buckets; every entry relinked, oldest first, so that each
    // chain stays newest first.
    void Grow();

    // Entries in the order they were added.
    std::vector<std::unique_ptr<TItem[]>> FBlocks;
    uint32_t FCount = 0;
    std::vector<std::unique_ptr<char[]>> FKeyBlocks;
    size_t FKeyBlockFree = 0;
    char* FKeyNext = nullptr;
    // Per bucket the newest entry; the count is a power of two.
    std::vector<uint32_t> FHeads;
};

// ---- File and system queries ------------------------------------------------

// The whole value of the environment variable Name; empty when it is not set.
std::string EnvironmentText(const char* Name);

// The system's text for an error code, without its line end; "System error N"
// when the system has none.
std::string SystemErrorText(unsigned long Error);

struct _FILETIME;

// A file time (UTC) as local DOS date (high 16 bits) and time (low 16 bits);
// -1 when it lies outside 1980..2107.
int32_t DosFileStamp(const _FILETIME& Time);

// Last-write time as local DOS date (high 16 bits) and time (low 16 bits);
// -1 when the file is missing or its time lies outside 1980..2107.
int32_t FileTimeStamp(const std::string& FileName);

// A file's last-write time in both forms the run compares: the DOS stamp that
// objects record, and the full time, which tells apart changes within the
// DOS stamp's two seconds.
struct TFileStamp {
    // A date alone: the full time is unknown.
    TFileStamp(int32_t ADate = -1, uint64_t AWriteTime = 0) : Date(ADate), WriteTime(AWriteTime) {}

    // As FileTimeStamp gives it; -1 without a date.
    int32_t Date;
    // The system's file time (100 ns units since 1601, UTC); 0 unknown.
    uint64_t WriteTime;
};
// Both forms from one query; a missing file gives {-1, 0}.
TFileStamp FileStamp(const std::string& FileName);
// A FILETIME as one number, in the units of TFileStamp::WriteTime.
uint64_t FileTimeValue(const _FILETIME& Time);
// The FILETIME of such a value.
_FILETIME FileTimeOf(uint64_t Value);
// System temporary folder without trailing backslash; empty when none.
std::string GetTempDir();
// Full path found by SearchPathA in the standard search order; empty if none.
std::string SearchFilePath(const std::string& FileName);

// ---- Command line -----------------------------------------------------------

// Position just past the argument that starts at P (quote rules of the driver).
const char* SkipArgument(const char* P);
// Appends the arguments of CommandLine (null: the process command line) to
// List, quotes kept; true when List holds two or more strings afterwards.
// A null List raises EAssertionFailed.
bool SplitCommandLine(TStringList* List, const char* CommandLine, bool SkipProgramName);

// ---- Option and list text ---------------------------------------------------

// Locale-aware, case-sensitive prefix test.
bool StartsWith(const std::string& Prefix, const std::string& Text);
std::string RemoveQuotes(const std::string& Text);
std::string JoinStrings(const TStringList& List, const std::string& Separator);
// Clears List and appends the non-empty segments of Text between Delimiter.
void SplitString(TStringList& List, const std::string& Text, char Delimiter);
// " -Ia -Ib" / " -I\"a\" -I\"b\"" with comp32x.dll, " -Ia;b" / " -I\"a;b\""
// with comp32p.dll; empty for an empty list.
std::string FormatListOption(const std::string& OptionPrefix, const TStringList& List, bool Quoted);
// The value of a hex digit of either case; -1 for any other character.
int HexDigitValue(char C);

// ---- Paths ------------------------------------------------------------------

std::string ToBackslashes(const std::string& Path);
// Takes the first non-empty element off a relative path.
void ExtractFirstPathElement(std::string& Path, std::string& Element);
std::string ExpandRelativePath(const std::string& BaseDir, const std::string& Path);
std::string ExpandOptionalPath(const std::string& BaseDir, const std::string& Path);
// Ext with its dot; compares the last extension ignoring ASCII case.
bool HasFileExt(const std::string& FileName, const std::string& Ext);

// ---- Console text -----------------------------------------------------------

// A compiler message text for the console: from UTF-8 (comp32x.dll) or ANSI to
// the OEM code page.
std::string CompilerTextToOem(const std::string& Text);

// ---- File names ----------------------------------------------------------------
// Parts and comparisons of file names. Delimiters are "\" and, for the
// drive, ":".

// Up to and including the last delimiter; empty when there is none.
std::string ExtractFilePath(const std::string& FileName);
// The path without its trailing backslash, except at a drive root ("C:\").
std::string ExtractFileDir(const std::string& FileName);
// The part after the last delimiter.
std::string ExtractFileName(const std::string& FileName);
// Ext (with its dot) replaces the last extension of the name part, or is
// appended when it has none; an empty Ext removes the extension.
std::string ChangeFileExt(const std::string& FileName, const std::string& Ext);
std::string IncludeTrailingBackslash(const std::string& Path);
std::string ExcludeTrailingBackslashes(const std::string& Path);

// DestName relative to the folder BaseDir (which ends in a backslash), such
// as sub\x.cpp or ..\inc\x.h; unchanged when the two lie on different drives
// or DestName is relative.
std::string RelativePath(const std::string& BaseDir, const std::string& DestName);

// An existing file, not a folder.
bool IsExistingFile(const std::string& FileName);

// Comparisons and case by the user's locale, as file names are compared.
bool SameTextAnsi(const std::string& A, const std::string& B);
std::string LowerCaseAnsi(const std::string& Text);

// The name of a lock shared by the processes that work on one file: the same
// for every spelling of its full path in another letter case, and free of
// the backslashes an object name may not hold.
std::string FileLockName(const std::string& FullPath);

// A set of names that answers as a search with SameTextAnsi over every name
// added would, without comparing a new name with each of them: two names of
// printable ASCII alone are equal for the locale exactly when they are equal
// with their letters folded, so they are found by that folded form. A name
// with any other byte, which the locale may deem equal to another spelling
// (a soft hyphen ignored, "ß" against "ss"), is found by its sort key for the
// locale's case-blind comparison, which two names share exactly when that
// comparison finds them equal; once such a name is in play, every name has
// its sort key kept too.
class TSameTextNames {
public:
    bool Contains(const std::string& Name) const;
    void Add(const std::string& Name);

private:
    // Gives every folded name its sort key, the first time one is needed.
    void KeepSortKeys() const;

    // Printable ASCII names, letters folded to lower case.
    std::unordered_set<std::string> FFolded;
    // The sort keys of all names added, while FKeysKept.
    mutable std::unordered_set<std::string> FSortKeys;
    mutable bool FKeysKept = false;
};

// Bytes of code 32 or less removed at both ends.
std::string TrimControl(const std::string& Text);
// The enclosing double quotes removed when the text is longer than one byte
// and both begins and ends with one.
std::string Unquote(const std::string& Text);
