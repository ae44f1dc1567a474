// The managed precompiled header in the session: where the header and its
// file are, when the generated source is compiled and with which options, and
// the back end's file-open hooks that the parse installs or removes.
#include <functional>

#include "FakeCompilerLibrary.h"
#include "RecordedObjects.h"
#include "SessionFixture.h"
#include "Utils.h"
#include "patch/Hooking.h"

namespace {

using Strings = std::vector<std::string>;

// ---- Where the header and the precompiled-header file are ------------------

struct HeaderCase {
    const char* Name;
    // Written relative to the scratch folder before the parse. An entry such as all.h\x makes
    // all.h a folder.
    Strings Files;
    const char* CommandLine;
    // Relative to the project; empty when no precompiled header is used.
    const char* PchFile;
    // Empty marks a row where the header is not found, and the test then expects the whole feature
    // to be off.
    const char* HeaderPath;
};

void PrintTo(const HeaderCase& Case, std::ostream* Out) {
    *Out << Case.CommandLine;
}

// Each row gets its own fixture and with it its own files, so a header from one row cannot be
// found by another.
class PchHeaderRules : public SessionFixture, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(PchHeaderRules, FindTheHeaderAndNameTheFile) {
    const HeaderCase& c = GetParam();
    for (const std::string& file : c.Files)
        Scratch.Write(file, "int x;\n");
    const TPCHOptions& pch = *Parse(c.CommandLine).FPchOptions;
    if (*c.HeaderPath == '\0') {
        // A header that cannot be found clears its name again, although the command line gave one,
        // and no option is put before the compiler's.
        EXPECT_EQ(pch.PchHeader, "");
        EXPECT_FALSE(pch.HeaderExists);
        EXPECT_EQ(pch.PchPrefix, "");
        // The checks below would compare against the scratch folder itself if they ran with empty
        // names.
        return;
    }
    EXPECT_EQ(pch.PchFile, At(c.PchFile));
    EXPECT_EQ(pch.HeaderPath, At(c.HeaderPath));
    // The generated source is named after the header and lies in the header's folder, even when
    // the precompiled-header file goes elsewhere.
    EXPECT_EQ(pch.VirtualSource, At(c.HeaderPath) + ".cpp");
    EXPECT_TRUE(pch.HeaderExists);
    EXPECT_EQ(pch.HeaderDate, FileTimeStamp(At(c.HeaderPath)));
    // Sources that use the file get this text in front of their options, so it ends in a blank.
    EXPECT_EQ(pch.PchPrefix, "-H=\"" + At(c.PchFile) + "\" -Hu ");
}

// The default file name is the header's name plus .pch in the current folder, even if the header
// comes from an include folder: inc\all.h gives all.h.pch. The folder of -n or -o moves it, giving
// obj\all.h.pch or out\all.h.pch, and -pchH= replaces the name altogether. A plain -H= has no
// influence until -pchH is given.
INSTANTIATE_TEST_SUITE_P(
    Table, PchHeaderRules,
    ::testing::Values(
        HeaderCase{"InTheCurrentFolder", {"all.h"}, "-pch=all.h a.cpp", "all.h.pch", "all.h"},
        HeaderCase{"OnlyInAnIncludeFolder",
                   {"inc\\all.h", "other\\x.h"},
                   "-Iother;inc -pch=all.h a.cpp",
                   "all.h.pch",
                   "inc\\all.h"},
        HeaderCase{"FirstIncludeFolderWins",
                   {"one\\all.h", "two\\all.h"},
                   "-Ione -Itwo -pch=all.h a.cpp",
                   "all.h.pch",
                   "one\\all.h"},
        HeaderCase{"InTheObjectFolder",
                   {"inc\\all.h"},
                   "-pch=inc\\all.h -nobj a.cpp",
                   "obj\\all.h.pch",
                   "inc\\all.h"},
        HeaderCase{"BesideTheObjectOfOneSource",
                   {"all.h"},
                   "-pch=all.h -oout\\a.obj a.cpp",
                   "out\\all.h.pch",
                   "all.h"},
        HeaderCase{"InTheObjectFolderOfSeveral",
                   {"all.h"},
                   "-pch=all.h -oout\\x.obj a.cpp b.cpp",
                   "out\\all.h.pch",
                   "all.h"},
        HeaderCase{
            "NamedByPchH", {"all.h"}, "-pch=all.h -pchH=\"my.pch\" a.cpp", "my.pch", "all.h"},
        HeaderCase{
            "HIgnoredWithoutPchH", {"all.h"}, "-H=x.csm -pch=all.h a.cpp", "all.h.pch", "all.h"},
        HeaderCase{"HNamesTheFileUnderPchH",
                   {"all.h"},
                   "-H=x.csm -pchH -pch=all.h a.cpp",
                   "x.csm",
                   "all.h"},
        HeaderCase{"FoundNowhere", {"inc\\other.h"}, "-Iinc -pch=all.h a.cpp", "", ""},
        HeaderCase{"AFolderIsNoHeader", {"all.h\\x"}, "-pch=all.h a.cpp", "", ""}),
    [](const ::testing::TestParamInfo<HeaderCase>& Info) { return Info.param.Name; });

class PchParse : public SessionFixture {};

TEST_F(PchParse, TheCommandLinesPchOptionsGiveWayToTheDrivers) {
    Scratch.Write("all.h", "");
    TRecordingSession& s = Parse("-Hu -c -pch=all.h -Hc -Hhx a.cpp");
    // The driver's own -H= and -Hu would clash with the typed ones, so those are emptied but keep
    // their places. The four places -Hu, -c, -Hc and -Hhx join to a blank, -c and two blanks.
    EXPECT_EQ(s.FCompilerArgs, " -c  ");
    Parse("-Hu -c -Hc a.cpp");
    EXPECT_EQ(Session().FCompilerArgs, "-Hu -c -Hc") << "kept without -pch=";
}

// ---- Compiling with the precompiled header --------------------------------------

// The fake compiler writes the precompiled-header file under -H= without -Hu
// and an object with dependency records, as the back end does.
class PchCompile : public SessionFixture {
protected:
    // What the fake compiler saw at the start of one compile, in the order of the calls.
    struct Seen {
        std::string Source;
        std::string Options;
        bool SharedActive;
        // Taken before the fake writes anything, so it tells whether an old file was still there
        // when the compile began.
        bool PchExisted;
    };

    PchCompile() {
        Scratch.Write("all.h", "#define ALL 1\n");
        Scratch.Write("a.cpp", "int a;\n");
        Scratch.Write("b.cpp", "int b;\n");
        for (const char* name : {"all.h", "a.cpp", "b.cpp"})
            Scratch.SetTime(name, 2020, 1, 1, 10, 0, 10);
        Library.Compile = [this](const std::string& Source) {
            const std::string& options = Library.Calls.back().Options;
            Compiles.push_back(
                {Source, options, Last->FSharedPchActive, IsExistingFile(At("all.h.pch"))});
            Strings files{Source};
            if (options.find("-Hu") == std::string::npos &&
                options.find("-H=\"" + At("all.h.pch") + "\"") != std::string::npos) {
                Scratch.Write("all.h.pch", "state");
                files.push_back(At("all.h"));
            }
            std::string object = options.substr(options.rfind("-o\"") + 3);
            object.pop_back();
            // Through the library's callbacks, as the back end writes objects.
            const std::string bytes = ObjectRecording(files);
            const int32_t handle = Library.Callbacks->OnOpenWrite(object.c_str());
            Library.Callbacks->OnWrite(uint32_t(bytes.size()), bytes.data(), uint32_t(handle));
            Library.Callbacks->OnClose(uint32_t(handle));
            return 1u;
        };
    }

    // One run of a fresh session: the sources it compiled.
    Strings Build(const std::string& CommandLine) {
        // The old session must be gone before the next one is constructed. Assigning alone would
        // build the new one while the old still lives.
        Last.reset();
        Library.Calls.clear();
        Compiles.clear();
        Last = std::make_unique<TRecordingSession>(true);
        Last->SetOutput(Out, Err);
        Last->ParseCommandLine(CommandLine);
        EXPECT_TRUE(Last->CompileAll());
        Strings sources;
        for (const Seen& seen : Compiles)
            sources.push_back(ExtractFileName(seen.Source));
        return sources;
    }

    // Declared before the session so that it is destroyed after it: members go in reverse order,
    // and the session may still need the library while it ends.
    FakeCompilerLibrary Library;
    std::vector<Seen> Compiles;
    std::unique_ptr<TRecordingSession> Last;
};

TEST_F(PchCompile, TheGeneratedSourceGoesFirstAndWritesTheFile) {
    // The generated source is compiled ahead of the sources that read its result.
    ASSERT_EQ(Build("-c -DX -pch=all.h a.cpp b.cpp"), (Strings{"all.h.cpp", "a.cpp", "b.cpp"}));
    std::string pch = "\"" + At("all.h.pch") + "\"";
    std::string pchObj = "\"" + At("all.h.obj") + "\"";
    EXPECT_EQ(Compiles[0].Source, At("all.h.cpp"));
    // The header's own options stand where -pch= was typed, before the define, and the usual
    // object option follows at the end, naming the same object again.
    EXPECT_EQ(Compiles[0].Options, "-c -H=" + pch + " -o" + pchObj + " -DX -o" + pchObj);
    // Sharing is off while the file is being written and on for the sources that only read it.
    EXPECT_FALSE(Compiles[0].SharedActive);
    EXPECT_EQ(Compiles[1].Options, "-H=" + pch + " -Hu -c -DX -o\"" + At("a.obj") + "\"");
    EXPECT_TRUE(Compiles[1].SharedActive);
    EXPECT_TRUE(Compiles[2].SharedActive);
    EXPECT_FALSE(Scratch.Exists("all.h.cpp")) << "the generated source stays in memory";
    // The generated source's object is listed as well, ahead of the others.
    EXPECT_EQ(Last->FObjectFiles, (Strings{At("all.h.obj"), At("a.obj"), At("b.obj")}));
    EXPECT_EQ(Last->FCounters.PchRebuilds, 1);
    EXPECT_EQ(Last->FCounters.PchSources, 2);
}

// Runs without -automake, so a.cpp and b.cpp are compiled again, yet the generated source is left
// out because its file is still valid.
TEST_F(PchCompile, AnUnchangedSecondRunUsesTheFileAsItIs) {
    ASSERT_EQ(Build("-pch=all.h a.cpp b.cpp").size(), 3u);
    EXPECT_EQ(Build("-pch=all.h a.cpp b.cpp"), (Strings{"a.cpp", "b.cpp"}));
    for (const Seen& seen : Compiles) {
        // Searching from position 0 accepts the prefix only at the very start of the options.
        EXPECT_EQ(seen.Options.rfind("-H=\"" + At("all.h.pch") + "\" -Hu ", 0), 0u);
        EXPECT_TRUE(seen.PchExisted);
    }
    EXPECT_EQ(Last->FCounters.PchRebuilds, 0);
    EXPECT_EQ(Last->FCounters.PchSources, 2);
}

// One reason for writing the precompiled-header file again after a successful first build.
struct RebuildCase {
    const char* Name;
    // Applied between the two builds. It may do nothing when the second command line is itself the
    // change.
    std::function<void(PchCompile&, ferrule::test::ScratchDir&)> Change;
    const char* Second;
};

void PrintTo(const RebuildCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class PchRebuild : public PchCompile, public ::testing::WithParamInterface<RebuildCase> {};

// Shows that a stale file is removed before the compile rather than overwritten, together with the
// numbered file beside it.
TEST_P(PchRebuild, DeletesTheOldFileAndCompilesTheGeneratedSourceAgain) {
    // Two compiles, the generated source and a.cpp, confirm a complete first build. Without that
    // the second would prove nothing.
    ASSERT_EQ(Build("-automake -DX -pch=all.h a.cpp").size(), 2u);
    Scratch.Write("all.h.#00", "old");
    GetParam().Change(*this, Scratch);
    ASSERT_EQ(Build(GetParam().Second).front(), "all.h.cpp");
    EXPECT_FALSE(Compiles.front().PchExisted) << "deleted before the compile";
    EXPECT_FALSE(Scratch.Exists("all.h.#00"));
    EXPECT_TRUE(Scratch.Exists("all.h.pch"));
}

// The reasons lie in different places: the header's time, the options, the object and the file
// itself. HeaderTouched moves the seconds from 10 to 12 and leaves the content alone.
// DefineChanged touches no file and differs only in -DY instead of -DX.
INSTANTIATE_TEST_SUITE_P(
    Table, PchRebuild,
    ::testing::Values(
        RebuildCase{"HeaderTouched",
                    [](PchCompile&, ferrule::test::ScratchDir& S) {
                        S.SetTime("all.h", 2020, 1, 1, 10, 0, 12);
                    },
                    "-automake -DX -pch=all.h a.cpp"},
        RebuildCase{"DefineChanged", [](PchCompile&, ferrule::test::ScratchDir&) {},
                    "-automake -DY -pch=all.h a.cpp"},
        RebuildCase{
            "ObjectDamaged",
            [](PchCompile&, ferrule::test::ScratchDir& S) { S.Write("all.h.obj", "\x88\x40"); },
            "-automake -DX -pch=all.h a.cpp"},
        RebuildCase{"ObjectMissing",
                    [](PchCompile&, ferrule::test::ScratchDir& S) { S.Remove("all.h.obj"); },
                    "-automake -DX -pch=all.h a.cpp"},
        // The object is up to date: -automake must not skip the source that
        // writes the file.
        RebuildCase{"FileMissing",
                    [](PchCompile&, ferrule::test::ScratchDir& S) { S.Remove("all.h.pch"); },
                    "-automake -DX -pch=all.h a.cpp"}),
    [](const ::testing::TestParamInfo<RebuildCase>& Info) { return Info.param.Name; });

TEST_F(PchCompile, AWarningThatTheFileCannotBeUsedSwitchesItOffForTheRest) {
    // The capture copies the fixture's function before the assignment replaces it. Calling
    // Library.Compile inside the new function would call itself without end.
    Library.Compile = [this, compile = Library.Compile](const std::string& Source) {
        // The normal compile comes first, so a.cpp still gets its object and counts as compiled,
        // and the warning is the only difference.
        uint32_t result = compile(Source);
        if (ExtractFileName(Source) == "a.cpp")
            Library.Callbacks->OnMessage(0, "W8028 Cannot use precompiled header", 0, 0, 1,
                                         Source.c_str(), 8028, 1);
        return result;
    };
    ASSERT_EQ(Build("-pch=all.h a.cpp b.cpp").size(), 3u);
    // The options for b.cpp have neither -H= nor -Hu, although the file exists and was used for
    // the source before.
    EXPECT_EQ(Compiles[2].Options, " -o\"" + At("b.obj") + "\"");
}

// ---- The back end's file-open hooks -------------------------------------------------

// A module that imports CreateFileA and CloseHandle, loaded as the back end.
class PchImportHooks : public SessionFixture {
protected:
    // Loads the module once for the whole suite, so the tests share one image whose import slots
    // must be restored by the session.
    static void SetUpTestSuite() {
        BackEnd = LoadLibraryA(
            (ferrule::test::WindowsPath(FERRULE_TEST_BIN_DIR) + "\\session-modules\\comp32x.dll")
                .c_str());
    }
    static void TearDownTestSuite() {
        // Binding again comes after the release, so later suites do not keep working with this
        // module's functions.
        FreeLibrary(BackEnd);
        BindCompilerLibrary();
    }
    void SetUp() override {
        // A fatal failure here keeps the test body from running with no module loaded.
        ASSERT_NE(BackEnd, nullptr);
        Scratch.Write("all.h", "");
        // The open in the tests needs a real file, since no compile runs here to write one.
        Scratch.Write("all.h.pch", "state");
    }
    // The back end's own open of the file, as it reads a precompiled header.
    HANDLE BackEndOpen(const std::string& Name) {
        // The call has to start inside the module, because the hooks replace its import slots.
        // Opening the file directly from the test would bypass them.
        auto open = FunctionCast<HANDLE (*)(const char*)>(
            FunctionAddress(GetProcAddress(BackEnd, "ModuleCreateFile")));
        return open(Name.c_str());
    }
    BOOL BackEndClose(HANDLE Handle) {
        auto close = FunctionCast<BOOL(WINAPI*)(HANDLE)>(
            FunctionAddress(GetProcAddress(BackEnd, "ModuleCloseHandle")));
        return close(Handle);
    }

    // Static because the suite functions that load and free it have no fixture object.
    static inline HMODULE BackEnd = nullptr;
};

TEST_F(PchImportHooks, GoIntoTheBackEndWhileAFileIsSetAndOutWithTheSession) {
    TRecordingSession& s = Parse("-pch=all.h a.cpp");
    ASSERT_TRUE(s.FImportHooks);
    ASSERT_EQ(s.FImportHooks->Count(), 2);
    EXPECT_EQ(s.FImportHooks->Item(0)->Image(), static_cast<void*>(BackEnd));
    EXPECT_EQ(s.FImportHooks->Item(0)->Replacement(), FunctionAddress(&HookedCreateFile));
    EXPECT_EQ(s.FImportHooks->Item(1)->Replacement(), FunctionAddress(&HookedCloseHandle));

    s.FSharedPchActive = true;
    HANDLE first = BackEndOpen(s.FPchOptions->PchFile);
    EXPECT_EQ(first, s.FSharedPchHandle) << "the back end's open reached the hook";
    EXPECT_TRUE(BackEndClose(first));
    EXPECT_EQ(BackEndOpen(s.FPchOptions->PchFile), first) << "kept open";
    s.FSharedPchActive = false;

    Parse("-H=x.csm a.cpp");
    EXPECT_EQ(s.FImportHooks->Count(), 0) << "no file: the hooks go";
    HANDLE plain = BackEndOpen(At("all.h"));
    EXPECT_NE(plain, s.FSharedPchHandle);
    EXPECT_TRUE(BackEndClose(plain));
    Parse("-pchH=x.pch a.cpp");
    EXPECT_EQ(s.FImportHooks->Count(), 2) << "-pchH= alone names a file";
}

TEST_F(PchImportHooks, TheSessionsEndRestoresTheSlotsAndClosesTheKeptFile) {
    TRecordingSession& s = Parse("-pch=all.h a.cpp");
    s.FSharedPchActive = true;
    HANDLE kept = BackEndOpen(At("all.h.pch"));
    ASSERT_EQ(kept, s.FSharedPchHandle);
    s.FSharedPchActive = false;
    // The hook list and the kept handle go with the session.
    DestroySession();
    DWORD flags;
    EXPECT_FALSE(GetHandleInformation(kept, &flags)) << "closed";
    // The back end's calls reach the system again: a real close.
    HANDLE plain = BackEndOpen(At("all.h.pch"));
    ASSERT_NE(plain, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(BackEndClose(plain));
    EXPECT_FALSE(GetHandleInformation(plain, &flags));
}

} // namespace
