/*
 * Checks the text a session puts in front of a source when the compiler library opens it:
 * precompiled header lines, forced includes and a closing line directive. The first tests build
 * that text directly from the options. The later ones read files through the open, read and close
 * callbacks, as the library would, and so also cover when injection applies. That depends on the
 * session's compiling flag, its current file and its stored include text, which the fixtures set
 * by hand.
 */
#include "TestSupport.h"
#include "host/CompilerCallbacks.h"
#include "session/Bcc32Compiler.h"

#include <gtest/gtest.h>

using ferrule::test::ScratchDir;

namespace {

class SourceInjection : public testing::Test {
protected:
    // Injection happens during the compile loop alone, so the flag is raised here without running
    // one.
    SourceInjection() { Session.FCompiling = true; }

    // The two paths differ on purpose in these tests: the injected include names HeaderPath, where
    // the header was found, and not PchHeader.
    void UsePch() {
        Session.FPchOptions->PchHeader = "C:\\inc\\all.h";
        Session.FPchOptions->HeaderPath = "C:\\inc\\found\\all.h";
    }
    // The key is the bare file name together with its hash, so an exclusion holds for that name in
    // any folder.
    void Exclude(const std::string& Name) { Session.FPchExcluded->Add(HashString(Name), Name, 1); }
    std::string Injected(const std::string& FileName, const std::string& ForceIncludes,
                         const std::string& PchIncludes = "") {
        // Starts with a marker, so a result of "" shows that the text was cleared and not just
        // left alone.
        std::string text = "unchanged";
        Session.BuildInjectedText(FileName, ForceIncludes, text, PchIncludes);
        return text;
    }
    // What the library reads when it opens Name.
    static std::string Served(const std::string& Name) {
        int32_t handle = CompilerCallbacks.OnOpenRead(Name.c_str());
        if (handle == -1)
            return "<missing>";
        std::string text;
        char buffer[7]; // small reads cross the end of the injected text
        for (int32_t n; (n = CompilerCallbacks.OnRead(sizeof buffer, buffer, handle)) > 0;)
            text.append(buffer, n);
        CompilerCallbacks.OnClose(handle);
        return text;
    }
    // Current owns the file and the session holds a plain pointer to it, so the two are replaced
    // together.
    void Compile(const std::string& FileName) {
        Current = std::make_unique<TCompilerFile>(FileName, nullptr, "");
        Session.FCurrent = Current.get();
    }

    TCompiler Session{false};
    std::unique_ptr<TCompilerFile> Current;
    const std::string ForceIncludes = BuildIncludeText({"a.h", "sub\\b.h"});
};

TEST_F(SourceInjection, ForcedIncludesEndWithALineDirectiveNamingTheSource) {
    EXPECT_EQ(ForceIncludes, "#include \"a.h\"\r\n#include \"sub\\b.h\"\r\n");
    EXPECT_EQ(Injected("C:\\src\\x.cpp", ForceIncludes),
              ForceIncludes + "#line 1 \"C:\\src\\x.cpp\"\r\n");
    EXPECT_EQ(Injected("C:\\src\\x.cpp", ""), "");
}

// The stop comes right after the header, which keeps the forced includes out of the precompiled
// part.
TEST_F(SourceInjection, PrecompiledHeaderLinesComeFirst) {
    UsePch();
    EXPECT_EQ(Injected("C:\\src\\x.cpp", ForceIncludes, "#include \"qt.h\"\r\n"),
              "#include \"qt.h\"\r\n#include \"C:\\inc\\found\\all.h\"\r\n#pragma hdrstop\r\n" +
                  ForceIncludes + "#line 1 \"C:\\src\\x.cpp\"\r\n");
}

TEST_F(SourceInjection, ExcludedSourceGetsTheForcedIncludesOnly) {
    UsePch();
    Exclude("x.cpp");
    EXPECT_EQ(Injected("C:\\any\\dir\\x.cpp", ForceIncludes),
              ForceIncludes + "#line 1 \"C:\\any\\dir\\x.cpp\"\r\n");
    EXPECT_EQ(Injected("C:\\src\\x.cpp", ""), "");
    EXPECT_NE(Injected("C:\\src\\X.cpp", ""), "") << "the name is compared with case";
}

// Sources still need the declarations in the header, so its include stays when precompiling is
// switched off, and just the stop goes. The exclusion list keeps its effect.
TEST_F(SourceInjection, AHeaderSwitchedOffIsStillIncludedWithoutTheStop) {
    UsePch();
    Exclude("x.cpp");
    Session.FPchOptions->SwitchOff();
    EXPECT_EQ(Injected("C:\\src\\y.cpp", ForceIncludes, "#include \"qt.h\"\r\n"),
              "#include \"qt.h\"\r\n#include \"C:\\inc\\found\\all.h\"\r\n" + ForceIncludes +
                  "#line 1 \"C:\\src\\y.cpp\"\r\n");
    EXPECT_EQ(Injected("C:\\src\\x.cpp", ""), "") << "still excluded";
}

class InjectedSource : public SourceInjection {
protected:
    // The files and the include text must be in place before a test opens Main, because the text
    // is added at that moment.
    void SetUp() override {
        Scratch.Write("main.cpp", "int main();\n");
        Scratch.Write("a.h", "int a;\n");
        Main = Scratch / "main.cpp";
        Session.FForceIncludeText = ForceIncludes;
        Compile(Main);
    }

    ScratchDir Scratch;
    std::string Main;
};

TEST_F(InjectedSource, SourceBeingCompiledIsReadWithTheLinesInFront) {
    EXPECT_EQ(Served(Main), ForceIncludes + "#line 1 \"" + Main + "\"\r\nint main();\n");
}

// The name is compared exactly with that of the current file. MAIN.CPP opens the same file on disk
// but is served without the extra lines.
TEST_F(InjectedSource, HeadersAndOtherSpellingsAreReadAsTheyAre) {
    EXPECT_EQ(Served(Scratch / "a.h"), "int a;\n");
    EXPECT_EQ(Served(Scratch / "MAIN.CPP"), "int main();\n");
}

TEST_F(InjectedSource, NothingIsInjectedOutsideTheCompileLoopOrWithoutText) {
    Session.FCompiling = false;
    EXPECT_EQ(Served(Main), "int main();\n");
    // Raises the flag again, so that the missing text is now the sole reason for serving the file
    // unchanged.
    Session.FCompiling = true;
    Session.FForceIncludeText.clear();
    EXPECT_EQ(Served(Main), "int main();\n");
}

TEST_F(InjectedSource, ASourceAfterASwitchOffStillReadsTheHeader) {
    Session.FForceIncludeText.clear();
    UsePch();
    Session.FPchOptions->SwitchOff();
    EXPECT_EQ(Served(Main),
              "#include \"C:\\inc\\found\\all.h\"\r\n#line 1 \"" + Main + "\"\r\nint main();\n");
}

// The source of the header exists in memory alone. Opening it succeeds although no such file is on
// disk, and its content is just the injected lines, with nothing behind the line directive.
TEST_F(InjectedSource, GeneratedHeaderSourceIsServedFromMemory) {
    UsePch();
    Session.FPchOptions->HeaderExists = true;
    Session.FPchOptions->VirtualSource = Scratch / "all.h.cpp";
    Compile(Scratch / "all.h.cpp");
    EXPECT_EQ(Served(Scratch / "all.h.cpp"),
              "#include \"C:\\inc\\found\\all.h\"\r\n#pragma hdrstop\r\n" + ForceIncludes +
                  "#line 1 \"" + Scratch / "all.h.cpp" + "\"\r\n");
    EXPECT_FALSE(Scratch.Exists("all.h.cpp"));
}

} // namespace
