/*
 * Feeds WalkOmf small record streams, most with one deliberate fault, and compares the beginning
 * of the error it reports. The streams are joined from a header and a module end record made by
 * the same kit.
 */
#include "OmfTestBytes.h"

#include <gtest/gtest.h>

namespace stage::test {
namespace {

// The walker is the judge of the stage's writers; it must see every fault.
struct WalkRow {
    const char* Case;
    Bytes Data;
    const char* ErrorStart;
};

class OmfTestWalkerTest : public testing::TestWithParam<WalkRow> {};

TEST_P(OmfTestWalkerTest, ReportsTheFault) {
    const auto walk = WalkOmf(GetParam().Data);
    EXPECT_EQ(walk.Error.substr(0, std::string(GetParam().ErrorStart).size()),
              GetParam().ErrorStart);
}

const Bytes Header = Record(0x80, {Counted("m")});
const Bytes End = Record(0x8A, {{0x00}});

// The zero check byte accepted by ReadRecordAt is an error here. The cut record claims 5 bytes
// behind its length field and has 1.
INSTANTIATE_TEST_SUITE_P(
    Faults, OmfTestWalkerTest,
    testing::Values(
        WalkRow{"Intact", Join({Header, End}), ""},
        WalkRow{"CheckByteZeroIsNotAccepted", Join({Bytes{0x80, 0x03, 0x00, 0x01, 'm', 0x00}, End}),
                "wrong check byte"},
        WalkRow{"CutRecord", Join({Header, Bytes{0x8A, 0x05, 0x00, 0x00}}), "record at"},
        WalkRow{"NoModuleEnd", Header, "no module end"}),
    [](const auto& Info) { return std::string(Info.param.Case); });

} // namespace
} // namespace stage::test
