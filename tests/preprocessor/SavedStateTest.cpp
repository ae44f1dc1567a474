// #pragma hdrstop, and saving and restoring the state for precompiled
// headers.
#include "PreprocessorFixture.h"

#include "SavedState.h"

namespace stage::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// The lines the driver puts in front of a source: the header, the stop, and a
// #line naming the source.
std::string Injected(const std::string& Source) {
    return "#include \"all.h\"\n#pragma hdrstop\n#line 1 \"" + Source + "\"\n";
}

// BuildState makes a state in one run and Resume feeds it to a second run over another source.
// Both use the same Host, so files set up for the first run stay readable in the second.
class SavedMacros : public PreprocessorTest {
protected:
    SavedMacros() {
        // One definition for each form that has to survive the round trip: plain, variadic,
        // stringizing, empty, named variadic and pasting. P has a body that starts with a
        // parenthesis and must not come back as a macro with parameters. The #undef takes away a
        // predefined macro, which the state has to remember as well.
        Host.Files["all.h"] = "#ifndef ALL_H\n#define ALL_H\n#include \"once.h\"\n#define N 42\n"
                              "#define F(a, ...) [a | __VA_ARGS__]\n#define S(x) #x\n"
                              "#define P (p)\n#define E\n#define V(fmt, args...) f(fmt, ## args)\n"
                              "#define C(a,b) a ## b\n#undef _WIN32\n#endif\n";
        Host.Files["once.h"] = "#pragma once\nint once;\n";
    }

    // Runs the generated source and gives the state at its stop.
    std::string BuildState(const std::string& Before = "") {
        // Before goes ahead of the #include, so what it changes is part of the state, and it also
        // moves the stop down by its lines.
        Host.Files["all.h.cpp"] = Before + Injected("all.h.cpp");
        std::string saved;
        // SaveMacros is called from inside Run, while the preprocessor is at the stop. After Run
        // returned, the state would also hold whatever followed the stop.
        Host.OnHeaderStop = [&] { saved = Pp->SaveMacros(); };
        EXPECT_TRUE(RunOn("all.h.cpp"));
        // The handler refers to the local variable saved, so it must be gone before this method
        // returns. The logs are emptied so that a test sees only its own run. Diagnostics are
        // kept, so a complaint from this run still shows in a later check.
        Host.OnHeaderStop = nullptr;
        Host.Reads.clear();
        Host.HeaderStops.clear();
        Host.Stops.clear();
        Host.Resumes.clear();
        return saved;
    }

    // Runs Source as u.cpp with the state restored.
    std::string Resume(const std::string& Saved, const std::string& Source) {
        Host.Files["u.cpp"] = Source;
        // A new preprocessor, so that everything it knows of the header comes from Saved. The
        // state has to be restored before Run, which decides whether the source can use it.
        Pp = std::make_unique<Preprocessor>(Host, Options);
        EXPECT_TRUE(Pp->RestoreMacros(Saved));
        EXPECT_TRUE(Pp->Run("u.cpp", Output));
        return Output;
    }
};

TEST_F(SavedMacros, HeaderStopReportsWhereItIs) {
    BuildState();
    // The handler is cleared by now, so this second run over the same text only logs its stop.
    Host.Files["all.h.cpp"] = Injected("all.h.cpp");
    RunOn("all.h.cpp");
    EXPECT_THAT(Host.HeaderStops, ElementsAre(Pair("all.h.cpp", 2)));
    ASSERT_EQ(Host.Stops.size(), 1u);
    EXPECT_TRUE(Host.Stops[0].InSource);
    EXPECT_EQ(Host.Stops[0].Head, "#include \"all.h\"\n");
}

// Two stops in one run: the first in an included header, the second in the source itself. Only the
// second has a head, since a head is the source text in front of the stop.
TEST_F(SavedMacros, AStopInAHeaderIsNotInTheSource) {
    Host.Files["stop.h"] = "int a;\n#pragma hdrstop\n";
    Host.Files["u.cpp"] = "#line 7 \"named.cpp\"\n#include \"stop.h\"\n#pragma hdrstop\n";
    RunOn("u.cpp");
    ASSERT_EQ(Host.Stops.size(), 2u);
    EXPECT_EQ(Host.Stops[0].File, "stop.h");
    EXPECT_FALSE(Host.Stops[0].InSource);
    EXPECT_EQ(Host.Stops[0].Head, "");
    // Named and numbered as #line says; the head is the text as it stands.
    EXPECT_EQ(Host.Stops[1].File, "named.cpp");
    EXPECT_EQ(Host.Stops[1].Line, 8);
    EXPECT_TRUE(Host.Stops[1].InSource);
    EXPECT_EQ(Host.Stops[1].Head, "#line 7 \"named.cpp\"\n#include \"stop.h\"\n");
}

// The host is asked at the source's stop before anything else is read, and
// decides there whether the run resumes.
class ResumingHost : public SavedMacros {
protected:
    // Set before BuildState as well, so the building run asks the host too. OnResume is empty
    // then, nothing is restored and the headers are read whole. BuildState clears Resumes
    // afterwards.
    ResumingHost() { Options.ResumeAtHeaderStop = true; }

    std::string RunResuming(const std::string& Saved, const std::string& Source) {
        Host.Files["u.cpp"] = Source;
        Pp = std::make_unique<Preprocessor>(Host, Options);
        Host.OnResume = [&](const PpHeaderStop& Stop) {
            EXPECT_THAT(Host.Reads, ElementsAre("u.cpp")) << "asked before any header is read";
            EXPECT_EQ(Stop.File, "u.cpp");
            // An empty Saved plays the host that has no state to offer.
            if (!Saved.empty()) {
                EXPECT_TRUE(Pp->RestoreMacros(Saved));
            }
        };
        EXPECT_TRUE(Pp->Run("u.cpp", Output));
        return Output;
    }
};

TEST_F(ResumingHost, ResumesWithTheStateTheHostRestoresAtTheStop) {
    const std::string saved = BuildState();
    // The declaration from once.h is missing from the output, because the text before the stop is
    // not produced again.
    EXPECT_EQ(RunResuming(saved, Injected("u.cpp") + "N"), "42\n");
    EXPECT_TRUE(Pp->UsedSavedState());
    ASSERT_EQ(Host.Resumes.size(), 1u);
    EXPECT_EQ(Host.Resumes[0].Line, 2);
    EXPECT_TRUE(Host.Resumes[0].InSource);
    EXPECT_EQ(Host.Resumes[0].Head, "#include \"all.h\"\n");
    // The host was asked for the source alone, yet FilesRead also names the headers behind the
    // state, so a list of dependencies stays complete.
    EXPECT_THAT(Host.Reads, ElementsAre("u.cpp"));
    EXPECT_THAT(Pp->FilesRead(), ElementsAre("u.cpp", "all.h", "once.h"));
}

TEST_F(ResumingHost, ReadsTheSourceWholeWhenTheHostRestoresNothing) {
    BuildState();
    // Asking at the stop must not use it up: after the refusal the run reads both headers and then
    // reports the same stop through HeaderStop.
    EXPECT_EQ(RunResuming("", Injected("u.cpp") + "N"), "int once ;\n42\n");
    EXPECT_FALSE(Pp->UsedSavedState());
    EXPECT_EQ(Host.Resumes.size(), 1u);
    EXPECT_THAT(Host.HeaderStops, ElementsAre(Pair("u.cpp", 2))) << "the stop is read as usual";
}

TEST_F(ResumingHost, DoesNotAskForASourceWithoutAStop) {
    const std::string saved = BuildState();
    // The state is at hand, but without a stop OnResume never runs, and 42 comes from reading
    // all.h.
    EXPECT_EQ(RunResuming(saved, "#include \"all.h\"\nN"), "int once ;\n42\n");
    EXPECT_TRUE(Host.Resumes.empty());
    EXPECT_FALSE(Pp->UsedSavedState());
}

TEST_F(SavedMacros, ResumedRunStartsAfterTheStopWithTheSavedState) {
    const std::string saved = BuildState();
    // The lines after the first repeat definitions and includes from the header. Equal
    // redefinitions must pass without a diagnostic, and the restored guard and once mark must keep
    // both files from being opened.
    const std::string out =
        Resume(saved, Injected("u.cpp") +
                          "N F(1) F(1,2) S(a  b) P E V(\"x\") V(\"x\", 1) C(x,y) __LINE__ _WIN32\n"
                          "#define N 42\n#define F(a, ...) [a | __VA_ARGS__]\n"
                          "#include \"all.h\"\n#include \"once.h\"\n");
    // F(1) leaves its variable part empty, and V("x") also drops the comma before ## args.
    // __LINE__ is 1 because the #line follows the stop. _WIN32 stays a plain name, as the header
    // undefined it.
    EXPECT_EQ(out, "42 [ 1 | ] [ 1 | 2 ] \"a b\" ( p ) f ( \"x\" ) f ( \"x\" , 1 ) xy 1 _WIN32\n");
    EXPECT_TRUE(Pp->UsedSavedState());
    EXPECT_THAT(Host.Reads, ElementsAre("u.cpp")) << "the header and its includes are not read";
    EXPECT_THAT(Pp->FilesRead(), ElementsAre("u.cpp", "all.h", "once.h"));
    EXPECT_THAT(Host.HeaderStops, IsEmpty()) << "the stop that the state stands for";
    EXPECT_EQ(Host.DiagnosticLines(), "") << "definitions come back the same";
}

TEST_F(SavedMacros, StateReplacesPredefinedAndOptionMacros) {
    Options.Defines = {{"OPT", "1"}};
    const std::string saved = BuildState();
    // The second run asks for OPT as 2, but the restored set replaces the one built from the
    // options, so the saved 1 wins. _WIN32 stays undefined for the same reason, while __WIN32__
    // comes back as 1.
    Options.Defines = {{"OPT", "2"}};
    EXPECT_EQ(Resume(saved, Injected("u.cpp") + "OPT _WIN32 __WIN32__"), "1 _WIN32 1\n");
}

TEST_F(SavedMacros, CounterGoesOn) {
    // The two uses before the stop take 0 and 1, so the resumed run goes on with 2.
    const std::string saved = BuildState("__COUNTER__ __COUNTER__\n");
    EXPECT_EQ(Resume(saved, Injected("u.cpp") + "__COUNTER__"), "2\n");
}

TEST_F(SavedMacros, SourceWithoutTheStopIsReadWithoutTheState) {
    const std::string saved = BuildState();
    // RestoreMacros succeeds here, but that only accepts the text. The first N stays unexpanded,
    // which shows that the restored macros are not applied to a source that lacks the stop.
    EXPECT_EQ(Resume(saved, "N\n#include \"all.h\"\nN"), "N\nint once ;\n42\n");
    EXPECT_FALSE(Pp->UsedSavedState());
    EXPECT_THAT(Pp->FilesRead(), ElementsAre("u.cpp", "all.h", "once.h"));
}

TEST_F(SavedMacros, TextThatIsNoStateIsRefused) {
    const std::string saved = BuildState();
    Pp = std::make_unique<Preprocessor>(Host, Options);
    // Nothing at all, text of another kind, a state with one byte too many and one cut short by
    // three. The same preprocessor then runs, so a refused text must leave nothing behind in it.
    for (const std::string& bad :
         {std::string(), std::string("garbage"), saved + "x", saved.substr(0, saved.size() - 3)})
        EXPECT_FALSE(Pp->RestoreMacros(bad)) << bad;
    Host.Files["u.cpp"] = Injected("u.cpp") + "N";
    ASSERT_TRUE(Pp->Run("u.cpp", Output));
    EXPECT_FALSE(Pp->UsedSavedState());
    EXPECT_EQ(Output, "int once ;\n42\n");
    EXPECT_EQ(Host.ReadsOf("all.h"), 1) << "read, as without a state";
}

// The fields hold quotes, line breaks, colons, spaces, a backslash and an empty entry, so a format
// that took one of these for the end of a field would fail here.
TEST(SavedStateText, KeepsEveryByteOfItsFields) {
    pp::SavedState state;
    state.Definitions = {"A 1", "B(x,...) x \"\n:7 \" ## __VA_ARGS__", ""};
    state.Guards = {{"dir with space\\g.h", "G_H"}};
    state.OnceFiles = {"o:1.h"};
    state.Files = {"a.h", "line\nbreak.h"};
    state.Counter = 12;
    pp::SavedState back;
    ASSERT_TRUE(pp::ParseState(pp::SerializeState(state), back));
    EXPECT_EQ(back.Definitions, state.Definitions);
    EXPECT_EQ(back.Guards, state.Guards);
    EXPECT_EQ(back.OnceFiles, state.OnceFiles);
    EXPECT_EQ(back.Files, state.Files);
    EXPECT_EQ(back.Counter, 12);
}

} // namespace
} // namespace stage::test
