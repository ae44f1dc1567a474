// The record walk that rewrites a stored object's dependency records and
// module headers, and the cut in front of the session's option records.
#include "omf/ObjectRewrite.h"

#include "omf/OmfFormat.h"

#include <set>
#include <vector>

using namespace Omf;

namespace {

constexpr uint8_t ModuleHeader = 0x80;  // THEADR
constexpr uint8_t LibraryHeader = 0x82; // LHEADR
// Counted names carry their length in one byte.
constexpr size_t MaxNameLength = 255;
// The length field is 16 bits and counts the check byte.
constexpr size_t MaxContent = 0xFFFE;

// MODEND, 16-bit and 32-bit form.
bool IsModuleEnd(uint8_t Type) {
    return (Type & 0xFE) == 0x8A;
}

// One whole record inside the object: header, content, check byte.
struct TRecord {
    const uint8_t* Bytes;
    size_t Size;

    uint8_t Type() const { return Bytes[0]; }
    const uint8_t* Content() const { return Bytes + RecordHeaderSize; }
    // Without the check byte.
    size_t ContentSize() const { return Size - RecordHeaderSize - 1; }
    uint8_t CheckByte() const { return Bytes[Size - 1]; }
};

// What becomes of one record.
struct TOutcome {
    enum class TAction { Keep, Replace, Refuse } Action;
    std::string Content; // the new content, without the check byte, for Replace
};

TOutcome Keep() {
    return {TOutcome::TAction::Keep, {}};
}
TOutcome Refuse() {
    return {TOutcome::TAction::Refuse, {}};
}
TOutcome Replace(std::string Content) {
    if (Content.size() > MaxContent)
        return Refuse();
    return {TOutcome::TAction::Replace, std::move(Content)};
}

// THEADR and LHEADR: a counted name, then whatever follows it up to the check
// byte, kept behind the new name.
TOutcome RewriteHeader(const TRecord& Record, const THeaderNameRewrite& Rewrite) {
    TByteCursor fields(Record.Content(), Record.ContentSize());
    uint8_t length;
    std::string name;
    if (!fields.ReadU8(length) || !fields.ReadBytes(length, name))
        return Refuse();
    if (!Rewrite)
        return Keep();
    const std::optional<std::string> local = Rewrite(name);
    if (!local || *local == name)
        return Keep();
    if (local->size() > MaxNameLength)
        return Refuse();
    std::string content;
    TByteWriter<std::string>(content)
        .WriteU8(static_cast<uint8_t>(local->size()))
        .WriteBytes(*local)
        .WriteBytes(Record.Content() + fields.Position(), fields.Remaining());
    return Replace(std::move(content));
}

// A dependency record read as the object reader reads it: its fields behind
// the class run up to and with the check byte, so that a record too short
// for a date has none, and a check byte of 0 where the name length belongs
// ends the list. ListEnded is set by the record that ends it, which is kept.
TOutcome RewriteDependency(const TRecord& Record, const TDependencyRewrite& Rewrite,
                           bool& ListEnded) {
    constexpr size_t ClassEnd = 2; // comment type and class
    TByteCursor fields(Record.Content() + ClassEnd, Record.ContentSize() - ClassEnd + 1);
    uint32_t date = 0;
    const bool dated = fields.Remaining() >= 4;
    if (dated)
        fields.ReadU32(date);
    uint8_t length;
    if (!fields.ReadU8(length))
        return Refuse();
    if (length == 0) {
        ListEnded = true;
        return Keep();
    }
    std::string name;
    // The name must end in front of the check byte.
    if (!fields.ReadBytes(length, name) || fields.Remaining() == 0)
        return Refuse();
    if (!Rewrite)
        return Keep();
    const TDependencyChange change = Rewrite(name, static_cast<int32_t>(date));
    const std::string& local = change.Name ? *change.Name : name;
    const uint32_t stamp = change.Stamp ? static_cast<uint32_t>(*change.Stamp) : date;
    if (local == name && stamp == date)
        return Keep();
    if (local.empty() || local.size() > MaxNameLength)
        return Refuse();
    // Always with a date: a record without one would take the first bytes of
    // a longer name for it. A kept missing date is written as the 0 it reads as.
    std::string content;
    TByteWriter<std::string>(content)
        .WriteBytes(Record.Content(), ClassEnd)
        .WriteU32(stamp)
        .WriteU8(static_cast<uint8_t>(local.size()))
        .WriteBytes(local)
        .WriteBytes(Record.Content() + ClassEnd + fields.Position(), fields.Remaining() - 1);
    return Replace(std::move(content));
}

// Records of one kind: the same type and, for comments, the same class.
uint16_t KindOf(const TRecord& Record) {
    const bool comment = Record.Type() == CommentRecord && Record.ContentSize() >= 2;
    return static_cast<uint16_t>(Record.Type() << 8 | (comment ? Record.Content()[1] : 0));
}

bool SumsToZero(const TRecord& Record) {
    uint8_t sum = 0;
    for (size_t i = 0; i < Record.Size; ++i)
        sum = static_cast<uint8_t>(sum + Record.Bytes[i]);
    return sum == 0;
}

// Whether the writer summed each record: a check byte other than 0 says so,
// and a 0 on bytes that do not sum to 0 says not. A 0 that is the right sum
// (one record in 256 sums to it) says nothing of its own: a record of a kind
// that the object shows unsummed elsewhere is taken as unsummed, any other
// as summed.
class TCheckByteForms {
public:
    explicit TCheckByteForms(const std::vector<TRecord>& Records) {
        for (const TRecord& record : Records)
            if (record.CheckByte() == 0 && !SumsToZero(record))
                FUnsummed.insert(KindOf(record));
    }

    bool Summed(const TRecord& Record) const {
        if (Record.CheckByte() != 0)
            return true;
        return SumsToZero(Record) && FUnsummed.count(KindOf(Record)) == 0;
    }

private:
    std::set<uint16_t> FUnsummed;
};

// A record with the content given and the check byte in the form Original has.
void AppendRecord(std::string& Out, const TRecord& Original, const std::string& Content,
                  bool Summed) {
    const size_t start = Out.size();
    TByteWriter<std::string>(Out)
        .WriteU8(Original.Type())
        .WriteU16(static_cast<uint16_t>(Content.size() + 1))
        .WriteBytes(Content)
        .WriteU8(0);
    if (!Summed)
        return;
    uint8_t sum = 0;
    for (size_t i = start; i < Out.size(); ++i)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(Out[i]));
    Out.back() = static_cast<char>(static_cast<uint8_t>(0x100 - sum));
}

} // namespace

bool RewriteObject(const std::string& Object, const TDependencyRewrite& Dependency,
                   const THeaderNameRewrite& HeaderName, std::string& Out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(Object.data());
    Out.clear();
    Out.reserve(Object.size() + MaxNameLength);
    // The records up to the module's end, each whole and agreeing with its
    // check byte; the bytes behind them are copied as they are.
    std::vector<TRecord> records;
    TByteCursor walk(Object);
    while (!walk.AtEnd()) {
        const size_t start = walk.Position();
        uint8_t type;
        uint16_t length;
        // A length of 0 leaves no room for the check byte.
        if (!walk.ReadU8(type) || !walk.ReadU16(length) || length == 0 || !walk.Skip(length))
            return false;
        records.push_back({bytes + start, RecordHeaderSize + length});
        if (!CheckByteAgrees(records.back().Bytes, records.back().Size, false))
            return false;
        if (IsModuleEnd(type))
            break;
    }
    const TCheckByteForms forms(records);
    bool listEnded = false;
    for (const TRecord& record : records) {
        const uint8_t type = record.Type();
        TOutcome outcome = Keep();
        if (type == ModuleHeader || type == LibraryHeader)
            outcome = RewriteHeader(record, HeaderName);
        else if (type == CommentRecord && record.ContentSize() >= 2 &&
                 record.Content()[1] == DependencyClass && !listEnded)
            outcome = RewriteDependency(record, Dependency, listEnded);

        if (outcome.Action == TOutcome::TAction::Refuse)
            return false;
        if (outcome.Action == TOutcome::TAction::Replace)
            AppendRecord(Out, record, outcome.Content, forms.Summed(record));
        else
            Out.append(reinterpret_cast<const char*>(record.Bytes), record.Size);
    }
    Out.append(Object, walk.Position(), std::string::npos);
    return true;
}

std::string WithoutOptionRecords(const std::string& Object) {
    // A trailer needs its 16 bytes and room for a record in front of them.
    if (Object.size() < TrailerSize + MinOptionOffset)
        return Object;
    const int64_t offset = ParseOptionTrailer(reinterpret_cast<const uint8_t*>(Object.data()) +
                                              Object.size() - TrailerSize);
    if (offset < 0 || offset > int64_t(Object.size() - TrailerSize))
        return Object;
    return Object.substr(0, static_cast<size_t>(offset));
}
