// A local result on buffers: the ActionResult and its attached blobs come
// back as written, and bytes of another format or cut anywhere are refused.
#include <gtest/gtest.h>

#include <memory>

#include "cache/LocalResult.h"

namespace {

TLocalResult TwoBlobs() {
    TLocalResult result;
    result.ActionResult = std::string("\x12\x04path", 6);
    result.Attach(Sha256("object"), "object");
    result.Attach(Sha256("empty"), "");
    return result;
}

TEST(LocalResult, GivesBackTheResultAndItsBlobs) {
    for (const TLocalResult& written : {TLocalResult(), TwoBlobs()}) {
        TLocalResult read;
        read.ActionResult = "old";
        ASSERT_TRUE(DecodeLocalResult(EncodeLocalResult(written), read));
        EXPECT_EQ(read.ActionResult, written.ActionResult);
        ASSERT_EQ(read.Blobs.size(), written.Blobs.size());
        for (const auto& blob : written.Blobs) {
            const std::string* found = read.Blob(blob.first);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, blob.second);
        }
    }
    EXPECT_EQ(TwoBlobs().Blob(Sha256("other")), nullptr);
}

TEST(LocalResult, ABlobIsAttachedOnce) {
    TLocalResult result = TwoBlobs();
    result.Attach(Sha256("object"), "other bytes");
    EXPECT_EQ(result.Blobs.size(), 2u);
    EXPECT_EQ(*result.Blob(Sha256("object")), "object");
}

TEST(LocalResult, RefusesBytesOfAnotherFormatOrCut) {
    const std::string bytes = EncodeLocalResult(TwoBlobs());
    // An ActionResult alone, as an earlier store kept it, is no local result.
    EXPECT_FALSE(DecodeLocalResult(TwoBlobs().ActionResult, *std::make_unique<TLocalResult>()));
    for (size_t size = 0; size < bytes.size(); ++size) {
        TLocalResult read;
        EXPECT_FALSE(DecodeLocalResult(bytes.substr(0, size), read)) << size;
    }
    TLocalResult read;
    EXPECT_FALSE(DecodeLocalResult(bytes + "x", read));
    std::string magic = bytes;
    magic[3] = '2';
    EXPECT_FALSE(DecodeLocalResult(magic, read));
    // A size past the end, in the result's and in a blob's header.
    std::string size = bytes;
    size[4] = '\x7f';
    EXPECT_FALSE(DecodeLocalResult(size, read));
    std::string blobSize = bytes;
    blobSize[4 + 8 + 6 + 4 + 32] = '\x7f';
    EXPECT_FALSE(DecodeLocalResult(blobSize, read));
}

} // namespace
