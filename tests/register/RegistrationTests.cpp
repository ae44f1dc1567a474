/*
 * Runs the whole tool through RunTool, with a scratch registry key, a scratch folder and captured
 * message boxes in place of the real ones. A test first creates version keys and module files,
 * then calls Run with the arguments, and last compares the exit code, the registry and the boxes.
 * The expected keys and names come from AllVersions, apart from the tool's own table. Boxes and
 * FileChecks add up over all Run calls of a test.
 */
#include "Registration.h"

#include "ExpectedVersions.h"
#include "ProcessEnvironment.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace ferrulereg {
// GoogleTest finds this through the namespace of the box type, so it has to stand in ferrulereg
// and not in the unnamed namespace below. It makes a failed check on Boxes readable.
void PrintTo(const TMessageBoxRequest& Box, std::ostream* Out) {
    *Out << "box \"" << Box.Caption << "\" type " << Box.Type << ": " << Box.Text;
}
} // namespace ferrulereg

namespace {

using namespace ferrulereg;
using namespace ferrulereg::test;
using ferrule::test::ScratchDir;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

// A run of the tool against a scratch key of HKEY_CURRENT_USER, with a scratch
// folder as the tool's folder and the message boxes captured.
class RegistrationTest : public testing::Test {
protected:
    // Creates the version's own key and no Experts key below it, which is enough for the tool to
    // take the version as installed.
    void Install(const TExpectedVersion& Version) { Registry.CreateKey(Version.VersionKey); }
    void InstallAll() {
        for (const auto& version : AllVersions)
            Install(version);
    }
    // The content does not matter, as these tests only need the files to be there under their
    // names.
    void PlaceModules() {
        for (const auto& version : AllVersions)
            Tools.Write(version.Module, "placeholder");
    }
    std::string ModulePath(const TExpectedVersion& Version) const { return Tools / Version.Module; }
    std::optional<TStoredValue> Registered(const TExpectedVersion& Version) const {
        return Registry.Value(Version.ExpertsKey(), Version.ValueName);
    }

    // Builds a new environment for each call, on the same base path that Registry uses, so that
    // the tests see what the tool wrote. OpenAccess is passed on to the key class to provoke
    // refused writes.
    int Run(const std::vector<std::string>& Arguments, REGSAM OpenAccess = KEY_ALL_ACCESS) {
        TToolEnvironment environment{
            Tools.Path(), TExpertKeys(HKEY_CURRENT_USER, Registry.BasePath(), OpenAccess),
            [this](const std::string& Path) {
                // Counts the question and then asks the real file system, so the answer stays true
                // to the scratch folder and a test can still tell that nothing was looked up.
                ++FileChecks;
                return FileExists(Path);
            },
            [this](const TMessageBoxRequest& Box) { Boxes.push_back(Box); }};
        return RunTool(Arguments, environment);
    }

    ScratchDir Tools;
    TTestRegistry Registry{TTestRegistry::ScratchBasePath()};
    std::vector<TMessageBoxRequest> Boxes;
    int FileChecks = 0;
};

class RegisterSpellingTest : public RegistrationTest,
                             public testing::WithParamInterface<const char*> {};

// Checks the full list of value names as well as the value, so an extra value written beside the
// right one would fail too.
TEST_P(RegisterSpellingTest, RegistersEveryInstalledVersion) {
    InstallAll();
    PlaceModules();
    EXPECT_EQ(Run({GetParam()}), 0);
    for (const auto& version : AllVersions) {
        EXPECT_THAT(Registry.ValueNames(version.ExpertsKey()), ElementsAre(version.ValueName))
            << version.VersionKey;
        EXPECT_EQ(Registered(version), StringValue(ModulePath(version))) << version.VersionKey;
    }
    EXPECT_THAT(Boxes, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(AnyLetterCase, RegisterSpellingTest,
                         testing::Values("/register", "/REGISTER"));

TEST_F(RegistrationTest, WithoutInstalledVersionsWritesNothing) {
    // The vendor's keys alone do not make a version installed.
    Registry.CreateKey("Software\\Borland\\C++Builder");
    Registry.CreateKey("Software\\Borland\\BDS");
    PlaceModules();
    EXPECT_EQ(Run({"/register"}), 0);
    EXPECT_THAT(Registry.SubkeyNames("Software\\Borland\\C++Builder"), IsEmpty());
    EXPECT_THAT(Registry.SubkeyNames("Software\\Borland\\BDS"), IsEmpty());
    EXPECT_THAT(Boxes, IsEmpty());
}

// Only BDS 5.0 is installed, while the modules of all versions are present. The tool has to add
// the Experts key there and must not create keys for the other versions.
TEST_F(RegistrationTest, CreatesTheMissingExpertsKey) {
    Install(Bds5);
    PlaceModules();
    EXPECT_EQ(Run({"/register"}), 0);
    EXPECT_EQ(Registered(Bds5), StringValue(ModulePath(Bds5)));
    EXPECT_THAT(Registry.SubkeyNames("Software\\Borland"), ElementsAre("BDS"));
    EXPECT_THAT(Registry.SubkeyNames("Software\\Borland\\BDS"), ElementsAre("5.0"));
}

TEST_F(RegistrationTest, MissingModuleLeavesOnlyItsVersionUntouched) {
    // Setting a value creates the keys above it as well, so this also makes every version count as
    // installed.
    for (const auto& version : AllVersions)
        Registry.SetString(version.ExpertsKey(), version.ValueName, "earlier");
    PlaceModules();
    Tools.Remove(Bds5.Module);
    // A missing module is no error: the exit code stays 0 and the earlier value is neither
    // replaced nor deleted.
    EXPECT_EQ(Run({"/register"}), 0);
    EXPECT_EQ(Registered(Bds5), StringValue("earlier"));
    for (const auto& version : {CppBuilder5, CppBuilder6, Bds4})
        EXPECT_EQ(Registered(version), StringValue(ModulePath(version))) << version.VersionKey;
}

TEST_F(RegistrationTest, FolderNamedLikeTheModuleIsNoModule) {
    Install(Bds5);
    // Writing a file inside it creates a folder with the module's name. The path then exists, but
    // a folder must not be registered as a module.
    Tools.Write(std::string(Bds5.Module) + "\\inside.txt", "");
    EXPECT_EQ(Run({"/register"}), 0);
    EXPECT_FALSE(Registry.KeyExists(Bds5.ExpertsKey()));
}

// No module is placed here, so removal cannot depend on the files. CppBuilder6 is installed
// without an Experts key, and unregistering must not create one.
TEST_F(RegistrationTest, UnregisterDeletesOnlyItsValuesEvenWithModulesGone) {
    for (const auto& version : {CppBuilder5, Bds4, Bds5}) {
        Registry.SetString(version.ExpertsKey(), version.ValueName, ModulePath(version));
        Registry.SetString(version.ExpertsKey(), "Other Expert", "other.dll");
    }
    Install(CppBuilder6);
    EXPECT_EQ(Run({"/unregister"}), 0);
    for (const auto& version : {CppBuilder5, Bds4, Bds5}) {
        EXPECT_THAT(Registry.ValueNames(version.ExpertsKey()), ElementsAre("Other Expert"))
            << version.VersionKey;
    }
    EXPECT_FALSE(Registry.KeyExists(CppBuilder6.ExpertsKey()));
    EXPECT_THAT(Boxes, IsEmpty());
}

// The second run finds its own value in place and must overwrite it rather than add another.
TEST_F(RegistrationTest, RegisteringTwiceKeepsOneValuePerVersion) {
    InstallAll();
    PlaceModules();
    EXPECT_EQ(Run({"/register"}), 0);
    EXPECT_EQ(Run({"/register"}), 0);
    for (const auto& version : AllVersions) {
        EXPECT_THAT(Registry.ValueNames(version.ExpertsKey()), ElementsAre(version.ValueName))
            << version.VersionKey;
        EXPECT_EQ(Registered(version), StringValue(ModulePath(version))) << version.VersionKey;
    }
}

TEST_F(RegistrationTest, KeyThatCannotBeCreatedIsSkippedSilently) {
    // Below a volatile key no lasting Experts key can be created. BDS 5.0 comes
    // first so that the "BDS" key between them stays non-volatile.
    for (const auto& version : {CppBuilder5, CppBuilder6, Bds5})
        Install(version);
    Registry.CreateKey(Bds4.VersionKey, REG_OPTION_VOLATILE);
    PlaceModules();
    // Unlike a failed write, a key that cannot be created costs neither the exit code nor a
    // message, and the other installed versions are still registered.
    EXPECT_EQ(Run({"/register"}), 0);
    EXPECT_FALSE(Registry.KeyExists(Bds4.ExpertsKey()));
    EXPECT_EQ(Registered(Bds5), StringValue(ModulePath(Bds5)));
    EXPECT_THAT(Boxes, IsEmpty());
}

TEST_F(RegistrationTest, FailedWriteShowsTheErrorAndEndsTheRun) {
    // Two installed versions, so that it shows whether the run goes on after the first failure.
    Install(CppBuilder6);
    Install(Bds5);
    PlaceModules();
    // The Experts keys opened for reading only: the system refuses every write.
    EXPECT_EQ(Run({"/register"}, KEY_READ), 1);
    // Exactly one box: a run that went on to BDS 5.0 would fail there as well and show a second.
    ASSERT_THAT(Boxes, SizeIs(1));
    EXPECT_EQ(Boxes[0].Type, UINT(MB_OK | MB_ICONERROR | MB_TASKMODAL));
    // The message has to name both the value and its key, so that the user can tell which entry
    // failed.
    EXPECT_THAT(Boxes[0].Text, HasSubstr("\"Quillwork\""));
    EXPECT_THAT(Boxes[0].Text, HasSubstr("C++Builder\\6.0\\Experts"));
    // No value at all, as opposed to an empty one.
    EXPECT_EQ(Registered(CppBuilder6), std::nullopt);
    // The versions after the failed one are not handled.
    EXPECT_FALSE(Registry.KeyExists(Bds5.ExpertsKey()));
}

// The parameter is the whole argument list, so that an empty list can be a case too.
class HelpTest : public RegistrationTest,
                 public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(HelpTest, ShowsTheHelpAndTouchesNothing) {
    InstallAll();
    PlaceModules();
    // With versions installed and modules in place, a mistaken registration would succeed and be
    // seen. The earlier value would reveal an overwrite or a removal, and the other three versions
    // a newly created Experts key.
    Registry.SetString(Bds5.ExpertsKey(), Bds5.ValueName, "earlier");
    EXPECT_EQ(Run(GetParam()), 1);
    ASSERT_THAT(Boxes, SizeIs(1));
    EXPECT_EQ(Boxes[0].Text, "ferrulereg.exe command line options: \r\n"
                             "\r\n"
                             "  /register  \t installs ferrule into the IDE\r\n"
                             "  /unregister\t removes ferrule from the IDE");
    EXPECT_EQ(Boxes[0].Caption, "ferrule - ferrulereg");
    EXPECT_EQ(Boxes[0].Type, UINT(MB_OK | MB_ICONINFORMATION));
    // The help is chosen before any module is looked for.
    EXPECT_EQ(FileChecks, 0);
    for (const auto& version : {CppBuilder5, CppBuilder6, Bds4})
        EXPECT_FALSE(Registry.KeyExists(version.ExpertsKey())) << version.VersionKey;
    EXPECT_EQ(Registered(Bds5), StringValue("earlier"));
}

// No argument, a known word without its slash, and an unknown option.
INSTANTIATE_TEST_SUITE_P(BadArguments, HelpTest,
                         testing::Values(std::vector<std::string>{},
                                         std::vector<std::string>{"register"},
                                         std::vector<std::string>{"/foo"}));

} // namespace
