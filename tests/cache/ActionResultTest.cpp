#include "cache/ActionResult.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string HashA(64, 'a');
const std::string HashB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TDigest DigestOf(const std::string& Hex) {
    TDigest digest;
    EXPECT_TRUE(TDigest::FromHex(Hex, digest)) << Hex;
    return digest;
}

std::string Bytes(std::initializer_list<int> Values) {
    std::string out;
    for (int value : Values)
        out.push_back(static_cast<char>(value));
    return out;
}

// A length-delimited field of Number around Body (a one-byte key).
std::string Len(int Number, const std::string& Body) {
    std::string out = Bytes({Number << 3 | 2});
    size_t length = Body.size();
    for (; length >= 0x80; length >>= 7)
        out.push_back(static_cast<char>((length & 0x7F) | 0x80));
    out.push_back(static_cast<char>(length));
    return out + Body;
}

// The metadata every encoded result ends with: worker = "ferrulecc".
const std::string Metadata = Len(9, Len(1, "ferrulecc"));

TEST(ActionResult, EncodesFieldsInNumberOrderWithDefaultsLeftOut) {
    TActionResult result;
    result.OutputFiles.push_back({"a.obj", {DigestOf(HashA), 300}});
    result.OutputFiles.push_back({"b", {DigestOf(HashB), 0}});
    result.ExitCode = 1;
    const std::string expected =
        Len(2, Len(1, "a.obj") +                                        // output_files: path
                   Len(2, Len(1, HashA) + Bytes({0x10, 0xAC, 0x02}))) + // digest, size 300
        Len(2, Len(1, "b") + Len(2, Len(1, HashB))) +                   // size 0 left out
        Bytes({0x20, 0x01}) +                                           // exit_code 1
        Metadata;
    EXPECT_EQ(EncodeActionResult(result), expected);
}

TEST(ActionResult, AnEmptyResultStillHasOneField) {
    EXPECT_EQ(EncodeActionResult(TActionResult{}), Metadata);
}

TEST(ActionResult, ANegativeExitCodeTakesTenBytes) {
    TActionResult result;
    result.ExitCode = -1;
    EXPECT_EQ(EncodeActionResult(result),
              Bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}) + Metadata);
}

TEST(ActionResult, RoundTrips) {
    const std::vector<TActionResult> cases = {
        {},
        {{{"x/y.obj", {DigestOf(HashA), 1}}}, 0, ""},
        {{{"a", {DigestOf(HashA), 0}}, {"b", {DigestOf(HashB), int64_t(5) << 40}}}, 2, ""},
        {{}, INT32_MIN, ""},
        {{}, INT32_MAX, ""},
        {{{"a", {DigestOf(HashA), 3}}}, 0, std::string("raw\0bytes", 9)},
    };
    for (const TActionResult& original : cases) {
        TActionResult decoded;
        decoded.ExitCode = 77; // replaced, not merged
        ASSERT_TRUE(DecodeActionResult(EncodeActionResult(original), decoded));
        EXPECT_EQ(decoded.ExitCode, original.ExitCode);
        EXPECT_EQ(decoded.StdoutRaw, original.StdoutRaw);
        ASSERT_EQ(decoded.OutputFiles.size(), original.OutputFiles.size());
        for (size_t i = 0; i < original.OutputFiles.size(); ++i) {
            EXPECT_EQ(decoded.OutputFiles[i].Path, original.OutputFiles[i].Path);
            EXPECT_EQ(decoded.OutputFiles[i].Blob.Digest, original.OutputFiles[i].Blob.Digest);
            EXPECT_EQ(decoded.OutputFiles[i].Blob.Size, original.OutputFiles[i].Blob.Size);
        }
    }
}

TEST(ActionResult, SkipsFieldsItDoesNotUse) {
    const std::string digest =
        Len(1, HashB) + Bytes({0x10, 0x07}) + Bytes({0x1D, 1, 2, 3, 4}); // an unknown fixed32
    const std::string file =
        Len(1, "f.obj") + Len(2, digest) + Bytes({0x20, 0x01});       // is_executable
    const std::string bytes = Bytes({0x09, 1, 2, 3, 4, 5, 6, 7, 8}) + // fixed64 field 1
                              Len(2, file) + Len(3, "a directory") +  // output_directories
                              Bytes({0x20, 0x03}) +                   // exit_code 3
                              Len(5, "raw output") +                  // stdout_raw
                              Len(6, Len(1, HashA)) +                 // stdout_digest
                              Bytes({0xF8, 0xFF, 0x07, 0}) +          // field 65535, varint 0
                              Metadata;
    TActionResult result;
    ASSERT_TRUE(DecodeActionResult(bytes, result));
    EXPECT_EQ(result.ExitCode, 3);
    ASSERT_EQ(result.OutputFiles.size(), 1u);
    EXPECT_EQ(result.OutputFiles[0].Path, "f.obj");
    EXPECT_EQ(result.OutputFiles[0].Blob.Digest.Hex(), HashB);
    EXPECT_EQ(result.OutputFiles[0].Blob.Size, 7);
    EXPECT_EQ(result.StdoutRaw, "raw output");
}

TEST(ActionResult, RepeatedFieldsMergeAsProtobufMergesThem) {
    // The last exit code wins; a digest given twice combines its fields;
    // an upper-case hash is a hash.
    std::string upper = HashB;
    for (char& c : upper)
        c = static_cast<char>(toupper(c));
    const std::string file =
        Len(1, "f") + Len(2, Len(1, HashA) + Bytes({0x10, 0x09})) + Len(2, Len(1, upper));
    TActionResult result;
    ASSERT_TRUE(
        DecodeActionResult(Bytes({0x20, 0x05}) + Len(2, file) + Bytes({0x20, 0x06}), result));
    EXPECT_EQ(result.ExitCode, 6);
    ASSERT_EQ(result.OutputFiles.size(), 1u);
    EXPECT_EQ(result.OutputFiles[0].Blob.Digest.Hex(), HashB);
    EXPECT_EQ(result.OutputFiles[0].Blob.Size, 9);
}

TEST(ActionResult, RejectsMalformedBytesAndLeavesTheResultAlone) {
    const std::string digest = Len(1, HashA);
    const struct {
        const char* What;
        std::string Bytes;
    } cases[] = {
        {"key cut", Bytes({0x80})},
        {"length past the end", Bytes({0x12, 0x05, 'a'})},
        {"length far past the end", Bytes({0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
        {"varint value cut", Bytes({0x20, 0xFF})},
        {"varint of eleven bytes",
         Bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
        {"varint past 64 bits",
         Bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02})},
        {"fixed64 cut", Bytes({0x09, 1, 2, 3})},
        {"fixed32 cut", Bytes({0x0D, 1})},
        {"field number 0", Bytes({0x00, 0x01})},
        {"group start", Bytes({0x0B})},
        {"wire type 6", Bytes({0x0E})},
        {"wire type 7", Bytes({0x0F})},
        {"output_files as a varint", Bytes({0x10, 0x01})},
        {"exit_code as bytes", Len(4, "x")},
        {"path as a varint", Len(2, Bytes({0x08, 0x01}) + Len(2, digest))},
        {"digest as a varint", Len(2, Len(1, "f") + Bytes({0x10, 0x01}))},
        {"hash as a varint", Len(2, Len(1, "f") + Len(2, Bytes({0x08, 0x01})))},
        {"size as bytes", Len(2, Len(1, "f") + Len(2, digest + Len(2, "1")))},
        {"no digest", Len(2, Len(1, "f"))},
        {"no hash", Len(2, Len(1, "f") + Len(2, Bytes({0x10, 0x01})))},
        {"hash of 63 digits", Len(2, Len(1, "f") + Len(2, Len(1, std::string(63, 'a'))))},
        {"hash not hex", Len(2, Len(1, "f") + Len(2, Len(1, std::string(64, 'g'))))},
        {"no path", Len(2, Len(2, digest))},
        {"negative size",
         Len(2, Len(1, "f") + Len(2, digest + Bytes({0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0x01})))},
        {"inner message cut", Len(2, Len(1, "f") + Bytes({0x12, 0x44}) + digest)},
    };
    for (const auto& c : cases) {
        TActionResult result;
        result.ExitCode = 42;
        EXPECT_FALSE(DecodeActionResult(c.Bytes, result)) << c.What;
        EXPECT_EQ(result.ExitCode, 42) << c.What;
        EXPECT_TRUE(result.OutputFiles.empty()) << c.What;
    }
}

// Cut anywhere inside a field, an encoded result is rejected; cut between
// two top-level fields, it is the shorter result it then is.
TEST(ActionResult, EveryCutInsideAFieldIsRejected) {
    TActionResult result;
    result.OutputFiles.push_back({"a.obj", {DigestOf(HashA), 1000}});
    result.OutputFiles.push_back({"b.obj", {DigestOf(HashB), 20}});
    result.ExitCode = -3;
    const std::string bytes = EncodeActionResult(result);
    std::vector<size_t> boundaries = {0};
    for (const TOutputFile& file : result.OutputFiles) {
        TActionResult one;
        one.OutputFiles.push_back(file);
        const std::string alone = EncodeActionResult(one);
        boundaries.push_back(boundaries.back() + alone.size() - Metadata.size());
    }
    boundaries.push_back(bytes.size() - Metadata.size());
    boundaries.push_back(bytes.size());
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        TActionResult decoded;
        const bool atBoundary =
            std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
        EXPECT_EQ(DecodeActionResult(bytes.substr(0, cut), decoded), atBoundary) << cut;
    }
}

} // namespace
