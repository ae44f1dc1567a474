/*
 * Tests what the stream classes share through TStream: the defaults built on Seek, and the error
 * raised for an operation that a stream does not support. A stub with nothing but Seek shows how
 * Size and Seek32 use it. A table of operations with their messages is then joined by name to a
 * table of streams with the operations each refuses. Two plain tests at the end cover the memory
 * stream and the handle stream.
 */
#include "StreamTestFiles.h"

#include <gtest/gtest.h>

#include <functional>

using namespace ferrule::test;

namespace {

// A stream that supports only Seek, over a content of 42 bytes, and counts
// the seeks.
class SeekOnlyStream : public TStream {
public:
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
        ++Seeks;
        // Targets are not limited to the content, so the stub returns just what the caller's
        // offset adds up to.
        Position = (Origin == soEnd ? 42 : Origin == soCurrent ? Position : 0) + Offset;
        return Position;
    }
    // Starts away from 0, so a Size that failed to restore the position would show.
    int64_t Position = 7;
    int Seeks = 0;
};

TEST(StreamInterface, DefaultSizeSeeksToTheEndAndBack) {
    SeekOnlyStream stream;
    EXPECT_EQ(stream.Size(), 42);
    EXPECT_EQ(stream.Position, 7);
    // One seek to learn the position, one to the end and one back.
    EXPECT_EQ(stream.Seeks, 3);
}

TEST(StreamInterface, Seek32WidensItsOffset) {
    SeekOnlyStream stream;
    // The offset must keep its sign when widened: 42 - 2 is 40, while -2 taken as unsigned would
    // give 4294967336.
    EXPECT_EQ(stream.Seek32(-2, soEnd), 40);
}

// Name is the key that StreamCase::Refused uses to find the row.
struct UnsupportedCase {
    const char* Name;
    std::function<void(TStream&)> Operation;
    const char* Message;
};

// Two rows carry another operation's name in their message: SetSize32 reports SetSize, and Size
// reports Seek, because the default Size works by seeking.
const UnsupportedCase Unsupported[] = {
    {"Read",
     [](TStream& s) {
         char c;
         s.Read(&c, 1);
     },
     "Read is not supported"},
    {"Write", [](TStream& s) { s.Write("x", 1); }, "Write is not supported"},
    {"SetSize", [](TStream& s) { s.SetSize(1); }, "SetSize is not supported"},
    {"SetSize32", [](TStream& s) { s.SetSize32(1); }, "SetSize is not supported"},
    {"SeekOtherThanCurrentZero", [](TStream& s) { s.Seek(1, soCurrent); }, "Seek is not supported"},
    {"Size", [](TStream& s) { s.Size(); }, "Seek is not supported"},
};

// Which operations each stream refuses.
struct StreamCase {
    const char* Name;
    // Makes the stream from whichever argument it needs. The handle and the cache entry stay with
    // the test.
    std::function<std::unique_ptr<TStream>(HANDLE, TFileCache*, const ScratchDir&)> Make;
    std::vector<std::string> Refused;
};

class NotSupported : public testing::TestWithParam<StreamCase> {};

TEST_P(NotSupported, RaisesWithTheOperationsName) {
    ScratchDir scratch;
    scratch.Write("a.h", "abc");
    // Opened for reading and writing, so a refusal comes from the stream and not from the handle's
    // access rights. The share mode of 0 keeps others from opening a.h, which is why the
    // BufferedRead row writes and opens its own b.obj.
    ScopedHandle file(CreateFileA((scratch / "a.h").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    TFileCache entry(file.Get(), 3);
    // Declared after scratch, file and entry, so it is destroyed before the things it may still
    // use.
    auto stream = GetParam().Make(file.Get(), &entry, scratch);
    for (const std::string& name : GetParam().Refused) {
        const UnsupportedCase* row = nullptr;
        for (const auto& candidate : Unsupported)
            if (name == candidate.Name)
                row = &candidate;
        // Stops on a name in Refused that has no row, before the null pointer is used.
        ASSERT_NE(row, nullptr) << name;
        try {
            row->Operation(*stream);
            // Reached only if nothing was thrown. The failure is recorded and the loop goes on to
            // the next name, whereas an exception of another type leaves the test and fails it.
            ADD_FAILURE() << name << " did not raise";
        } catch (const ENotSupportedError& error) {
            EXPECT_STREQ(error.what(), row->Message) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, NotSupported,
    testing::Values(StreamCase{"BufferedWrite",
                               [](HANDLE h, TFileCache*, const ScratchDir&) {
                                   return std::make_unique<TBufferedWriteStream>(h);
                               },
                               {"Read", "SetSize", "SetSize32", "SeekOtherThanCurrentZero",
                                "Size"}},
                    StreamCase{"BufferedRead",
                               [](HANDLE, TFileCache*, const ScratchDir& scratch) {
                                   scratch.Write("b.obj", "abc");
                                   return std::make_unique<TBufferedReadStream>(scratch / "b.obj");
                               },
                               {"Write", "SetSize", "SetSize32"}},
                    StreamCase{"Inject",
                               [](HANDLE h, TFileCache*, const ScratchDir&) {
                                   return std::make_unique<TInjectStream>(h, "x");
                               },
                               {"Write", "SetSize", "SetSize32"}},
                    StreamCase{"CacheReader",
                               [](HANDLE, TFileCache* entry, const ScratchDir&) {
                                   return std::unique_ptr<TStream>(CreateReader(entry));
                               },
                               {"Write", "SetSize", "SetSize32"}},
                    StreamCase{"Memory",
                               [](HANDLE, TFileCache*, const ScratchDir&) {
                                   return std::make_unique<TMemoryStream>("abc");
                               },
                               {"Write", "SetSize"}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.Name); });

TEST(MemoryStream, ReadsAndSeeksWithinItsBytes) {
    TMemoryStream stream("0123456789");
    char got[4];
    EXPECT_EQ(stream.Seek(-3, soEnd), 7);
    EXPECT_EQ(stream.Read(got, 4), 3);
    EXPECT_EQ(std::string(got, 3), "789");
    EXPECT_EQ(stream.Seek(-20, soCurrent), 0);
    // Seeks are held within the bytes at both ends: 7 + 3 read is 10, -20 stops at 0 and +20 stops
    // at 10. TInjectStream differs, as it keeps a target past the end.
    EXPECT_EQ(stream.Seek(20, soCurrent), 10);
    EXPECT_EQ(stream.Size(), 10);
}

TEST(HandleStream, ReadsWritesAndSeeksTheFileWithoutClosingIt) {
    ScratchDir scratch;
    ScopedHandle file(CreateForWriting(scratch / "a.txt"));
    {
        // The inner block ends the stream's life before the file is read again, so that read also
        // shows the handle is still open.
        THandleStream stream(file.Get());
        EXPECT_EQ(stream.Write("hello", 5), 5);
        EXPECT_EQ(stream.Seek(1, soBeginning), 1);
        char got[3];
        EXPECT_EQ(stream.Read(got, 3), 3);
        EXPECT_EQ(std::string(got, 3), "ell");
        EXPECT_EQ(stream.Size(), 5);
        // Seek to 1 and a read of 3 give 4, so Size in between must have put the position back.
        EXPECT_EQ(stream.Seek(0, soCurrent), 4);
        stream.SetSize(2);
    }
    EXPECT_EQ(ReadFromStart(file.Get()), "he");
}

} // namespace
