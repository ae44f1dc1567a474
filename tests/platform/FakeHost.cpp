/*
 * Stands in for the real file system and message display while recording what its caller does.
 * Opening a file creates an entry under a new handle, and seeking, reading, writing and closing go
 * through one lookup that rejects handles not open. Output collects in that entry and reaches
 * Written only on Close. The public switches make opening, reading, writing or progress fail on
 * demand.
 */
#include "FakeHost.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace stage::test {

// Throws instead of returning an error code, so use of a closed or invented handle ends the test
// at once and cannot pass for an ordinary I/O failure.
FakeHost::OpenFile& FakeHost::File(int32_t Handle) {
    auto it = FOpen.find(Handle);
    if (it == FOpen.end())
        throw std::logic_error("the back end used handle " + std::to_string(Handle) +
                               ", which is not open");
    return it->second;
}

int32_t FakeHost::OpenRead(const char* FileName) {
    // Logged before the lookup, so failed attempts show up too.
    Opened.push_back(FileName);
    auto it = Files.find(FileName);
    if (it == Files.end())
        return -1;
    ++OpenHandles;
    // The entry holds its own copy of the contents; changing Files afterwards does not affect an
    // open handle.
    FOpen[FNextHandle] = {FileName, it->second, 0, false};
    return FNextHandle++;
}

int32_t FakeHost::OpenWrite(const char* FileName) {
    if (FailCreate)
        return -1;
    ++OpenHandles;
    FOpen[FNextHandle] = {FileName, {}, 0, true};
    return FNextHandle++;
}

void FakeHost::Close(int32_t Handle) {
    OpenFile& file = File(Handle);
    // The data must be copied out before the erase, which destroys the entry that file refers to.
    if (file.Output)
        Written[file.Name] = file.Data;
    FOpen.erase(Handle);
    ++Closes;
    --OpenHandles;
}

int32_t FakeHost::Seek(int32_t Handle, int32_t Offset, int32_t Origin) {
    Seeks.push_back(std::to_string(Offset) + "," + std::to_string(Origin));
    OpenFile& file = File(Handle);
    size_t base = Origin == 0 ? 0 : Origin == 1 ? file.Position : file.Data.size();
    // A negative offset works through unsigned wraparound: offset -4 from the end of 10 bytes
    // gives position 6.
    file.Position = base + size_t(Offset);
    return int32_t(file.Position);
}

int32_t FakeHost::Read(int32_t Handle, void* Buffer, int32_t Count) {
    ReadCounts.push_back(Count);
    if (ThrowOnRead)
        throw std::runtime_error("Operation aborted");
    OpenFile& file = File(Handle);
    // The inner min keeps the subtraction from wrapping when a seek went past the end. With 10
    // bytes, position 8 and Count 5 this gives 2; at position 12 it gives 0.
    size_t n =
        std::min(size_t(Count), file.Data.size() - std::min(file.Position, file.Data.size()));
    std::memcpy(Buffer, file.Data.data() + file.Position, n);
    file.Position += n;
    return int32_t(n);
}

int32_t FakeHost::Write(int32_t Handle, const void* Buffer, int32_t Count) {
    WriteSizes.push_back(size_t(Count));
    OpenFile& file = File(Handle);
    // The limit spans all handles together: with WriteLimit 10 and 8 bytes already taken, a Count
    // of 5 accepts 2.
    size_t n = std::min(size_t(Count), WriteLimit - FWrittenTotal);
    file.Data.append(static_cast<const char*>(Buffer), n);
    file.Position += n;
    FWrittenTotal += n;
    return int32_t(n);
}

int32_t FakeHost::FileDate(const char* FileName) {
    auto it = Dates.find(FileName);
    return it == Dates.end() ? -1 : it->second;
}

int32_t FakeHost::FileInfo(int32_t Handle, int32_t& Date, int32_t& Size) {
    OpenFile& file = File(Handle);
    Date = FileDate(file.Name.c_str());
    Size = int32_t(file.Data.size());
    // Date and Size are filled in even when the answer is -1, as for an empty or one-byte file.
    return Size >= 2 ? 0 : -1;
}

void FakeHost::Context(MessageKind Kind, int32_t, const char* FileName, int32_t Line, int32_t Depth,
                       const char* Text) {
    Events.push_back("context " + std::to_string(int(Kind)) + " " + FileName + " " +
                     std::to_string(Line) + " " + std::to_string(Depth) + " " + Text);
}

int32_t FakeHost::Progress(int32_t Kind, const char* FileName, int32_t Lines, int32_t Position) {
    Events.push_back("progress " + std::to_string(Kind) + " " + FileName + " " +
                     std::to_string(Lines) + " " + std::to_string(Position));
    // Calls are counted only while StopAtProgress is not negative. With 2, the first two calls
    // answer 0, and the third and all later ones -1.
    return StopAtProgress >= 0 && FProgressCalls++ >= StopAtProgress ? -1 : 0;
}

void FakeHost::Message(MessageKind Kind, int32_t Number, const char* FileName, int32_t Line,
                       const char* Text) {
    Events.push_back("message " + std::to_string(int(Kind)) + " " + std::to_string(Number) + " " +
                     FileName + " " + std::to_string(Line) + " " + Text);
}

std::vector<std::string> FakeHost::EventsOf(const std::string& Prefix) const {
    std::vector<std::string> events;
    std::copy_if(Events.begin(), Events.end(), std::back_inserter(events),
                 [&](const std::string& e) { return e.compare(0, Prefix.size(), Prefix) == 0; });
    return events;
}

} // namespace stage::test
