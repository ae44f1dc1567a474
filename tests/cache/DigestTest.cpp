// SHA-256 through the system: the standard test vectors whole and in pieces,
// hashes in several threads at once, and the hex form both ways.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "cache/Digest.h"

namespace {

struct TVector {
    const char* Name;
    std::string Message;
    const char* Hex;
};

const TVector Vectors[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"896 bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
     "q"
     "rsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"a million a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, GivesTheStandardVectors) {
    for (const TVector& v : Vectors)
        EXPECT_EQ(Sha256(v.Message).Hex(), v.Hex) << v.Name;
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    // Piece sizes around the 64-byte block, and ones that never align to it.
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u, 65537u}) {
        for (const TVector& v : Vectors) {
            TSha256 hash;
            for (size_t at = 0; at < v.Message.size(); at += piece)
                hash.Add(v.Message.data() + at, std::min(piece, v.Message.size() - at));
            EXPECT_EQ(hash.Finish().Hex(), v.Hex) << v.Name << " in pieces of " << piece;
        }
    }
}

TEST(Sha256, ThreadsHashAtOnceWithoutMixingTheirData) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] {
            const TVector& v = Vectors[t % 5];
            for (int round = 0; round < 20; ++round) {
                TSha256 hash;
                for (size_t at = 0; at < v.Message.size(); at += 4096)
                    hash.Add(v.Message.substr(at, 4096));
                const std::string hex = hash.Finish().Hex();
                if (hex != v.Hex)
                    results[t] = hex;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < results.size(); ++t)
        EXPECT_EQ(results[t], "") << "thread " << t;
}

TEST(Sha256, ASpentHashRefusesMore) {
    TSha256 hash;
    hash.Add("abc");
    hash.Finish();
    EXPECT_THROW(hash.Add("x"), std::logic_error);
    EXPECT_THROW(hash.Finish(), std::logic_error);
}

TEST(Digest, HexGoesBothWays) {
    const std::string lower = Vectors[1].Hex;
    std::string upper = lower;
    for (char& c : upper)
        c = static_cast<char>(toupper(c));
    TDigest digest;
    ASSERT_TRUE(TDigest::FromHex(lower, digest));
    EXPECT_EQ(digest, Sha256("abc"));
    ASSERT_TRUE(TDigest::FromHex(upper, digest));
    EXPECT_EQ(digest.Hex(), lower);
}

TEST(Digest, FromHexRefusesAnythingButSixtyFourHexDigits) {
    const std::string good = Vectors[1].Hex;
    const struct {
        const char* Why;
        std::string Text;
    } bad[] = {
        {"empty", ""},
        {"one short", good.substr(1)},
        {"one long", good + "0"},
        {"a letter past f", "g" + good.substr(1)},
        {"a space", good.substr(0, 63) + " "},
        {"a nul", std::string(1, '\0') + good.substr(1)},
        {"a sign", "-" + good.substr(1)},
    };
    for (const auto& c : bad) {
        TDigest digest = Sha256("unchanged");
        EXPECT_FALSE(TDigest::FromHex(c.Text, digest)) << c.Why;
        EXPECT_EQ(digest, Sha256("unchanged")) << c.Why << ": changed on failure";
    }
}

} // namespace
