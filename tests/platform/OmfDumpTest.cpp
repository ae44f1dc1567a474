/*
 * Feeds DumpOmf a tiny hand-made module, once intact and then with one fault at a time, and
 * compares the error text, so that other tests can rely on an empty Error.
 */
#include "OmfDump.h"

#include <gtest/gtest.h>

using namespace stage::test;

namespace {

std::string Bytes(std::initializer_list<int> Values) {
    std::string bytes;
    for (int v : Values)
        bytes.push_back(char(v));
    return bytes;
}

// THEADR "m", the end of a dependency list, MODEND; one line per record.
std::string Module(int DependencyCheckByte) {
    // The records take 6, 7 and 5 bytes and so start at 0, 6 and 13, the places where the fault
    // cases cut. With 0x4B the middle record sums to 0.
    return Bytes({0x80, 0x03, 0x00, 0x01, 'm', 0x0F}) +
           Bytes({0x88, 0x04, 0x00, 0x40, 0xE9, 0x00, DependencyCheckByte}) +
           Bytes({0x8B, 0x02, 0x00, 0x00, 0x73});
}

TEST(OmfDump, AcceptsAWellFormedModule) {
    OmfDump dump = DumpOmf(Module(0x4B));
    EXPECT_EQ(dump.Error, "");
    EXPECT_EQ(dump.ModuleName, "m");
    EXPECT_TRUE(dump.DependencyListEnded);
    EXPECT_EQ(RecordTypes(dump), "80 88 8B");
}

struct FaultCase {
    const char* Name;
    // A std::string, because the records contain zero bytes that would end a C string.
    std::string Bytes;
    const char* Error;
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, AreReported) {
    EXPECT_EQ(DumpOmf(GetParam().Bytes).Error, GetParam().Error);
}

// Keeping 17 of the 18 bytes cuts into the last record, while keeping 13 drops it whole.
INSTANTIATE_TEST_SUITE_P(
    OmfDump, Faults,
    testing::Values(
        FaultCase{"CheckByte", Module(0x4C), "bad check byte in record 88 at 6"},
        FaultCase{"Truncated", Module(0x4B).substr(0, 17), "record 8B runs past the end"},
        FaultCase{"NoModend", Module(0x4B).substr(0, 13), "the module does not end with MODEND"},
        FaultCase{"NoHeader", Module(0x4B).substr(6), "the module does not begin with THEADR"},
        FaultCase{"BehindModend", Module(0x4B) + Bytes({0x8B, 0x02, 0x00, 0x00, 0x73}),
                  "records behind MODEND"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
