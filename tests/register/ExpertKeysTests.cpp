/*
 * Checks what a single UpdateExpert call does to one Experts key below a scratch base path. The
 * fixture first stores another plug-in's value, a test calls Update, and the outcome is read back
 * through Registry rather than through the class under test. The last test leaves out the version
 * key and expects success without any change.
 */
#include "ExpertKeys.h"

#include "TestRegistry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ferrulereg::TExpertKeys;
using namespace ferrulereg::test;
using testing::ElementsAre;
using testing::IsEmpty;

const char* const ExpertsKey = "Software\\Vendor\\IDE\\1.0\\Experts";

// One IDE version's keys below a scratch key, its Experts key holding the
// value of another plug-in.
class UpdateExpertTest : public testing::Test {
protected:
    void SetUp() override { Registry.SetString(ExpertsKey, "Other Expert", "C:\\other.dll"); }

    // True writes the value "Mine", false deletes it. OpenAccess lets a test have the key opened
    // with too few rights.
    LONG Update(bool DoRegister, REGSAM OpenAccess = KEY_ALL_ACCESS) {
        return TExpertKeys(HKEY_CURRENT_USER, Registry.BasePath(), OpenAccess)
            .UpdateExpert(DoRegister, ExpertsKey, "Mine", "C:\\tools\\mine.dll");
    }

    TTestRegistry Registry{TTestRegistry::ScratchBasePath()};
};

TEST_F(UpdateExpertTest, WritesTheStringWithItsTerminatingZero) {
    // The earlier value is longer than the new one, so a wrong length or a leftover tail would
    // show in the comparison.
    Registry.SetString(ExpertsKey, "Mine", "C:\\a much longer earlier path\\mine.dll");
    EXPECT_EQ(Update(true), ERROR_SUCCESS);
    EXPECT_EQ(Registry.Value(ExpertsKey, "Mine"), StringValue("C:\\tools\\mine.dll"));
    EXPECT_EQ(Registry.Value(ExpertsKey, "Other Expert"), StringValue("C:\\other.dll"));
}

TEST_F(UpdateExpertTest, DeletingAMissingValueIsNoError) {
    EXPECT_EQ(Update(false), ERROR_SUCCESS);
    EXPECT_THAT(Registry.ValueNames(ExpertsKey), ElementsAre("Other Expert"));
}

TEST_F(UpdateExpertTest, FailedWriteReturnsTheSystemError) {
    // KEY_READ does not include the right to set values, so the write itself is refused.
    EXPECT_EQ(Update(true, KEY_READ), ERROR_ACCESS_DENIED);
    EXPECT_THAT(Registry.ValueNames(ExpertsKey), ElementsAre("Other Expert"));
}

class NotInstalledTest : public testing::TestWithParam<bool> {};

TEST_P(NotInstalledTest, WithoutTheVersionKeyNothingIsDone) {
    TTestRegistry registry(TTestRegistry::ScratchBasePath());
    // Only the parent of "1.0" exists. It must still have no subkeys afterwards, whether the call
    // registers or unregisters.
    registry.CreateKey("Software\\Vendor\\IDE");
    EXPECT_EQ(TExpertKeys(HKEY_CURRENT_USER, registry.BasePath())
                  .UpdateExpert(GetParam(), ExpertsKey, "Mine", "C:\\tools\\mine.dll"),
              ERROR_SUCCESS);
    EXPECT_THAT(registry.SubkeyNames("Software\\Vendor\\IDE"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(BothWays, NotInstalledTest, testing::Bool());

} // namespace
