// Mutated and truncated objects: the reader always returns, never takes a
// byte from outside the file, and never raises from the staleness check.
#include "OmfBuilder.h"

#include "TestSupport.h"
#include "omf/OmfReader.h"

#include <gtest/gtest.h>

#include <random>

using namespace ferrule::test;
using namespace omftest;

namespace {

int32_t AnyDate(const std::string& Name) {
    return Name.size() % 2 ? Jan2020 : -1;
}

std::vector<std::string> Seeds() {
    std::string deps = Theadr("src\\module.cpp");
    // Names of odd length with the date AnyDate gives them, so that the first
    // seed is up to date before it is changed.
    for (int i = 10; i < 30; ++i)
        deps += Dependency("include\\hdr" + std::to_string(i) + ".h", Jan2020);
    const std::string tail = Join({DependencyEnd(), Record(0xA0, std::string(300, 'c')), Modend()});
    return {
        deps + tail,
        WithOptions(deps + tail, {"-O2 -DX=1 -I\"a b\"", std::string(255, 'o')}),
        Join({Theadr("a.cpp"), OptionRecord("-v"), Dependency("a.h", 1), DatelessDependency('z'),
              Modend()}),
        WithOptions(Join({Theadr("a.cpp"), DependencyEnd()}), {}),
    };
}

// One random change: a byte, a length field, a cut, a doubled or dropped
// stretch, or random bytes.
std::string Mutate(std::string Bytes, std::mt19937& Random) {
    auto pick = [&](size_t Bound) {
        return Bound == 0 ? size_t(0) : std::uniform_int_distribution<size_t>(0, Bound - 1)(Random);
    };
    static const uint8_t Interesting[] = {0x00, 0x01, 0x03, 0x04, 0x10,
                                          0x80, 0x88, 0xE9, 0xFE, 0xFF};
    switch (pick(7)) {
    case 0:
        if (!Bytes.empty())
            Bytes[pick(Bytes.size())] = char(pick(256));
        break;
    case 1:
        if (!Bytes.empty())
            Bytes[pick(Bytes.size())] = char(Interesting[pick(sizeof Interesting)]);
        break;
    case 2: { // a 16-bit field anywhere, often a length
        size_t at = pick(Bytes.size());
        uint16_t value = uint16_t(pick(65536));
        for (int i = 0; i < 2 && at + i < Bytes.size(); ++i)
            Bytes[at + i] = char(value >> (8 * i));
        break;
    }
    case 3:
        Bytes.resize(pick(Bytes.size() + 1));
        break;
    case 4: {
        size_t at = pick(Bytes.size() + 1);
        Bytes.insert(at, Bytes.substr(at, pick(64)));
        break;
    }
    case 5: {
        size_t at = pick(Bytes.size() + 1);
        Bytes.erase(at, pick(64));
        break;
    }
    default:
        for (size_t n = pick(32); n > 0; --n)
            Bytes.insert(Bytes.begin() + pick(Bytes.size() + 1), char(pick(256)));
        break;
    }
    return Bytes;
}

// What a reader may have collected from a file of these bytes, read at most
// twice (from the trailer's offset and from the start).
void ExpectTakenFromFile(const TOmfFile& Object, const std::string& Bytes) {
    // A dependency takes at least 6 bytes: header, comment type and class,
    // name length and one name byte.
    EXPECT_LE(Object.Dependencies().size(), 2 * Bytes.size() / 6);
    EXPECT_LE(Object.OptionsText().size(), 2 * Bytes.size());
    for (const TOmfDependency& dependency : Object.Dependencies())
        EXPECT_NE(Bytes.find(dependency.FileName), std::string::npos) << dependency.FileName;
}

TEST(OmfRobustness, MutatedObjectsAreReadToAnEnd) {
    std::mt19937 random(20240611);
    const std::vector<std::string> seeds = Seeds();
    ScratchDir scratch;
    const std::string name = scratch / "m.obj";
    int stale = 0;
    constexpr int Cases = 3000;
    for (int i = 0; i < Cases; ++i) {
        std::string bytes = seeds[i % seeds.size()];
        for (int changes = 1 + i % 4; changes > 0; --changes)
            bytes = Mutate(bytes, random);
        scratch.Write("m.obj", bytes);

        TOmfFile collected(name, nullptr);
        ExpectTakenFromFile(collected, bytes);
        bool isStale = false;
        EXPECT_NO_THROW(isStale = IsObjectStale(name, "-O2 -DX=1", AnyDate));
        stale += isStale;
        if (testing::Test::HasFailure()) {
            ADD_FAILURE() << "case " << i << ", " << bytes.size() << " bytes";
            break;
        }
    }
    // The mutations reach both outcomes, so the walk went beyond the damage.
    EXPECT_GT(stale, 0);
    EXPECT_LT(stale, Cases);
}

} // namespace
