/*
 * Checks how a command line turns into session state, source and object names, and the argument
 * list left for the compiler. Most tests parse one line through the fixture and then read the
 * session's fields. Files that should be found are written to the scratch folder before the parse,
 * because the parser looks up source names and reads response files while it runs. The last table
 * calls SplitCommandLine and ParseArguments directly, to see the positions of the kept options
 * that the finished argument text no longer shows.
 */
#include <functional>
#include <vector>

#include "SessionFixture.h"
#include "Utils.h"
#include "session/FileAccess.h"

namespace {

struct OptionCase {
    const char* Name;
    const char* CommandLine;
    // FCompilerArgs afterwards.
    const char* CompilerArgs;
    // May be null, in which case the row checks the argument text alone. The session arrives as
    // const, so the auto& of the lambdas gives them read access only.
    std::function<void(const TRecordingSession&)> Check;
};

void PrintTo(const OptionCase& Case, std::ostream* Stream) {
    *Stream << Case.CommandLine;
}

using Strings = TStringList;

} // namespace

class OptionRows : public SessionFixture, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionRows, HaveTheirEffect) {
    const OptionCase& c = GetParam();
    TRecordingSession& session = Parse(c.CommandLine);
    // Compared for all rows, so an option that wrongly stays or vanishes fails even where the row
    // is about a field.
    EXPECT_EQ(session.FCompilerArgs, c.CompilerArgs);
    if (c.Check)
        c.Check(session);
}

// Options the driver handles itself disappear from the compiler's arguments, and the others stay
// in order as written, slash included. Names are matched exactly: -q is consumed but -qx passes
// through, and -X goes while -X- stays. Quotes may enclose a value or the whole option, with the
// same result. -B keeps FAsmOnly off whether it comes before or after -S.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionRows,
    ::testing::Values(
        OptionCase{"Help", "--help", "", [](auto& s) { EXPECT_EQ(s.HelpCalls, 1); }},
        OptionCase{"HelpQuestion", "-? -c", "-c", [](auto& s) { EXPECT_EQ(s.HelpCalls, 1); }},
        OptionCase{"HelpShort", "/h", "", [](auto& s) { EXPECT_EQ(s.HelpMessage, ""); }},
        OptionCase{"NoHelp", "-c", "-c", [](auto& s) { EXPECT_EQ(s.HelpCalls, 0); }},
        OptionCase{"IgnoreDefOpt", "--ignoredefopt -c", "-c", nullptr},
        OptionCase{"NoConfigIsKept", "--no-config", "--no-config", nullptr},
        OptionCase{"AsmOnly", "-S", "-S", [](auto& s) { EXPECT_TRUE(s.FAsmOnly); }},
        OptionCase{"AsmAfterB", "-B -S", "-B -S", [](auto& s) { EXPECT_FALSE(s.FAsmOnly); }},
        OptionCase{"BAfterAsm", "-S -B", "-S -B", [](auto& s) { EXPECT_FALSE(s.FAsmOnly); }},
        OptionCase{"Defines", "-DX=1 -D\"Y=a b\" -DZ", "",
                   [](auto& s) { EXPECT_EQ(s.FDefines, (Strings{"X=1", "Y=a b", "Z"})); }},
        OptionCase{"Undefines", "-UX -U\"Y\"", "",
                   [](auto& s) { EXPECT_EQ(s.FUndefines, (Strings{"X", "Y"})); }},
        OptionCase{"IncludeQuotedInside", "-I\"C:\\Program Files\\inc\"", "",
                   [](auto& s) { EXPECT_EQ(s.FIncludePaths, Strings{"C:\\Program Files\\inc"}); }},
        OptionCase{"IncludeQuotedWhole", "\"-IC:\\Program Files\\inc\"", "",
                   [](auto& s) { EXPECT_EQ(s.FIncludePaths, Strings{"C:\\Program Files\\inc"}); }},
        OptionCase{"IncludeList", "-Ia;b -I;c;", "",
                   [](auto& s) { EXPECT_EQ(s.FIncludePaths, (Strings{"a", "b", "c"})); }},
        OptionCase{"LibraryPaths", "-Llib;\"x y\"", "",
                   [](auto& s) { EXPECT_EQ(s.FLibraryPaths, (Strings{"lib", "x y"})); }},
        OptionCase{"ForceIncludes", "-FIa.h -FI\"b c.h\"", "",
                   [](auto& s) {
                       EXPECT_EQ(s.FForceIncludes, (Strings{"a.h", "b c.h"}));
                       // The names also join the dependency options, so another forced include
                       // changes the text that objects are judged by.
                       EXPECT_EQ(s.FDependencyOptions, "a.h;b c.h");
                   }},
        OptionCase{"PchIncludes", "-pchIa.h;b.h", "",
                   [](auto& s) { EXPECT_EQ(s.FPchIncludes, (Strings{"a.h", "b.h"})); }},
        OptionCase{"PchExcluded", "-pchXfoo.cpp", "",
                   [](auto& s) {
                       EXPECT_TRUE(s.FPchExcluded->Contains("foo.cpp"));
                       // Excluded names are matched with their case, unlike the source names of a
                       // command line.
                       EXPECT_FALSE(s.FPchExcluded->Contains("Foo.cpp"));
                   }},
        OptionCase{"HOptionWithoutPch", "-H=x.csm", "",
                   [](auto& s) {
                       EXPECT_EQ(s.FPchOptions->HOption, "x.csm");
                       // The prefix is ready to be put before other arguments: the name in quotes
                       // and a blank at the end.
                       EXPECT_EQ(s.FPchOptions->PchPrefix, "-H=\"x.csm\" ");
                       // -H= alone only records the name; the file name stays empty until -pchH is
                       // given too.
                       EXPECT_EQ(s.FPchOptions->PchFile, "");
                   }},
        OptionCase{"HNamesPchFileUnderPchH", "-H=x.csm -pchH", "",
                   [](auto& s) {
                       // -pchH turns the name given with -H= into the file, resolved against the
                       // current folder.
                       EXPECT_EQ(s.FPchOptions->PchFile,
                                 ExpandRelativePath(s.FCurrentDir, "x.csm"));
                   }},
        OptionCase{"PchOutputWins", "-H=x.csm -pchH -pchH=\"y.pch\"", "",
                   [](auto& s) {
                       // A name given with -pchH= takes precedence over the one from -H=.
                       EXPECT_EQ(s.FPchOptions->PchFile,
                                 ExpandRelativePath(s.FCurrentDir, "y.pch"));
                   }},
        OptionCase{"PchHeaderConsumed", "-pch=all.h -headerprotect -c", "-c", nullptr},
        OptionCase{"StopOnError", "-jb", "", [](auto& s) { EXPECT_TRUE(s.FStopOnError); }},
        OptionCase{"Quiet", "-q", "", [](auto& s) { EXPECT_TRUE(s.FQuiet); }},
        OptionCase{"QuietIsExact", "-qx", "-qx", [](auto& s) { EXPECT_FALSE(s.FQuiet); }},
        OptionCase{"X", "-X -X-", "-X-", nullptr},
        OptionCase{"Report", "-report -c", "-c",
                   [](auto& s) {
                       // Without a file name the report goes to the console, and the two settings
                       // exclude each other in these rows.
                       EXPECT_TRUE(s.FReportConsole);
                       EXPECT_EQ(s.FReportFile, "");
                   }},
        OptionCase{"ReportFile", "/report=\"out dir\\r.json\" -reports", "-reports",
                   [](auto& s) {
                       EXPECT_FALSE(s.FReportConsole);
                       EXPECT_EQ(s.FReportFile, "out dir\\r.json");
                       // -reports is a different option: it reaches the compiler and counts as a
                       // dependency option, while /report= does neither.
                       EXPECT_EQ(s.FDependencyOptions, "-reports");
                   }},
        // Neither the compiler nor the objects' option records see it.
        OptionCase{"TraceFile", "-trace=\"out dir\\t.json\" -c", "-c",
                   [](auto& s) {
                       EXPECT_EQ(s.FTraceFile, "out dir\\t.json");
                       EXPECT_EQ(s.FDependencyOptions, "");
                   }},
        OptionCase{"Verbose", "-verbose", "", [](auto& s) { EXPECT_TRUE(s.FVerbose); }},
        OptionCase{"VerboseOff", "-verbose -verbose-", "",
                   [](auto& s) { EXPECT_FALSE(s.FVerbose); }},
        OptionCase{"AutoMake", "/automake", "", [](auto& s) { EXPECT_TRUE(s.FAutoMake); }},
        OptionCase{"AutoMakeOff", "-automake -automake-", "",
                   [](auto& s) { EXPECT_FALSE(s.FAutoMake); }},
        OptionCase{"UsePch", "-Hu -Hc -Hhx", "-Hu -Hc -Hhx",
                   [](auto& s) {
                       // The three options set the flag and still go to the compiler, but they
                       // stay out of the dependency options.
                       EXPECT_TRUE(s.FUsePch);
                       EXPECT_EQ(s.FDependencyOptions, "");
                   }},
        OptionCase{"ObjectDir", "-n\"obj dir\"", "",
                   [](auto& s) {
                       // Stored as a full path with the quotes removed, whatever form the option
                       // used.
                       EXPECT_EQ(s.FObjectDir, ExpandRelativePath(s.FCurrentDir, "obj dir"));
                   }},
        OptionCase{"SlashKeptForCompiler", "/c -w-par /O2", "/c -w-par /O2",
                   [](auto& s) { EXPECT_EQ(s.FDependencyOptions, "/O2"); }},
        OptionCase{"DependencyText", "-c -s -Q -h -m -j5 -wpar -v -O2 -Lx -H=a", "-c -s -Q -m -j5 -wpar -v -O2",
                   [](auto& s) { EXPECT_EQ(s.FDependencyOptions, "-v -O2"); }},
        OptionCase{"HighBytes", "-D\xE9t\xE9 -x\xFF", "-x\xFF",
                   [](auto& s) { EXPECT_EQ(s.FDefines, Strings{"\xE9t\xE9"}); }},
        OptionCase{"Empty", "", "", [](auto& s) { EXPECT_EQ(s.FileCount(), 0); }},
        OptionCase{"EmptyQuotes", "\"\" -c \"\"", "\"\" -c \"\"", nullptr},
        OptionCase{"LoneQuoteIsAName", "\"", "", [](auto& s) { EXPECT_EQ(s.FileCount(), 1); }},
        OptionCase{"UnclosedQuote", "-c -I\"abc def", "-c",
                   [](auto& s) { EXPECT_EQ(s.FIncludePaths, Strings{"abc def"}); }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Source and object names ------------------------------------------------

class FileNames : public SessionFixture {};

// The name is given in lower case with a forward slash; the session has to take the spelling found
// on disk and derive the object name from it.
TEST_F(FileNames, FoundFilesTakeTheDiskCaseAndSeedTheCaches) {
    Scratch.Write("sub\\Main.CPP", "int x;\n");
    TRecordingSession& s = Parse("sub/main.cpp");
    ASSERT_EQ(s.FileCount(), 1);
    std::string name = At("sub\\Main.CPP");
    EXPECT_EQ(s.GetFile(0)->FileName, name);
    EXPECT_EQ(s.GetFile(0)->ObjName, At("sub\\Main.obj"));
    int32_t date = 0;
    // The parse leaves both date and existence in the cache under the full name. An assertion,
    // because the comparison below needs the date it fills in.
    ASSERT_TRUE(s.FileAccess().KnownDate(name, date));
    EXPECT_EQ(date, FileTimeStamp(name));
    ASSERT_EQ(s.FileAccess().Known(name), TFileAccess::TKnown::Exists);
}

TEST_F(FileNames, MissingSourceIsKeptAsWritten) {
    TRecordingSession& s = Parse("nothere/x.cpp");
    ASSERT_EQ(s.FileCount(), 1);
    // Slashes are turned, but the name is not expanded to a full path as that of a found file is.
    EXPECT_EQ(s.GetFile(0)->FileName, "nothere\\x.cpp");
    EXPECT_EQ(s.GetFile(0)->ObjName, "nothere\\x.obj");
    // The cache says Unknown, not that the file is missing, so a later query is not answered from
    // the failed lookup.
    EXPECT_EQ(s.FileAccess().Known("nothere\\x.cpp"), TFileAccess::TKnown::Unknown);
}

TEST_F(FileNames, WildcardTakesTheFirstMatchOnly) {
    Scratch.Write("a.cpp", "");
    Scratch.Write("b.cpp", "");
    // Two files match, and the pattern still adds a single source.
    EXPECT_EQ(Parse("*.cpp").FileCount(), 1);
}

TEST_F(FileNames, DuplicatesInAnyCaseAreListedOnce) {
    Scratch.Write("a.cpp", "");
    // a.cpp exists, so both spellings lead to the same name on disk. b.cpp is missing, and there
    // the spelling that came first stays.
    TRecordingSession& s = Parse("a.cpp A.CPP b.cpp B.cpp");
    ASSERT_EQ(s.FileCount(), 2);
    EXPECT_EQ(s.GetFile(0)->FileName, At("a.cpp"));
    EXPECT_EQ(s.GetFile(1)->FileName, "b.cpp");
}

TEST_F(FileNames, OutputNamesTheObjectOfOneSource) {
    TRecordingSession& s = Parse("-oout\\x.obj a.cpp");
    ASSERT_EQ(s.FileCount(), 1);
    // With one source, -o gives the complete object name, here made into a full path.
    EXPECT_EQ(s.GetFile(0)->ObjName, At("out\\x.obj"));
}

TEST_F(FileNames, OutputNamesTheObjectFolderOfSeveral) {
    TRecordingSession& s = Parse("-oout\\x.obj a.cpp sub\\b.cpp");
    ASSERT_EQ(s.FileCount(), 2);
    // With several sources only the folder of -o is used. The name x is dropped, and the sub
    // folder of the second source does not reappear under out.
    EXPECT_EQ(s.GetFile(0)->ObjName, At("out\\a.obj"));
    EXPECT_EQ(s.GetFile(1)->ObjName, At("out\\b.obj"));
}

TEST_F(FileNames, ObjectFolderWinsOverOutput) {
    TRecordingSession& s = Parse("-oout\\x.obj -nobj a.cpp b.cpp");
    ASSERT_EQ(s.FileCount(), 2);
    // -n decides the folder and the name comes from the source, so nothing of -o is left.
    EXPECT_EQ(s.GetFile(0)->ObjName, At("obj\\a.obj"));
}

// A worker's parse: the options as the run's own, no file listed or looked
// for, and -o still names the object folder of several sources.
TEST_F(FileNames, IgnoredNamesAreNeitherListedNorLookedFor) {
    Scratch.Write("a.cpp", "int a;\n");
    TRecordingSession& s = Session();
    // Two sources are named, so -o has to mean a folder even though neither is listed. The object
    // c.obj is left out as well.
    s.ParseCommandLine("-Iinc -DX -oout\\x.obj a.cpp b.cpp c.obj", TFileNames::Ignored);
    EXPECT_EQ(s.FileCount(), 0);
    EXPECT_EQ(s.FObjectFiles, Strings{});
    EXPECT_EQ(s.FIncludePaths, Strings{"inc"});
    EXPECT_EQ(s.FDefines, Strings{"X"});
    EXPECT_EQ(s.FObjectDir, At("out"));
    // The file is on disk, so a lookup would have left Exists here, as in the first test of this
    // group.
    EXPECT_EQ(s.FileAccess().Known(At("a.cpp")), TFileAccess::TKnown::Unknown);
}

TEST_F(FileNames, LoneObjectTakesTheOutputName) {
    TRecordingSession& s = Parse("-oout\\lib.obj x.obj");
    EXPECT_EQ(s.FileCount(), 0);
    // With no source and a single object, -o replaces the name of that object.
    EXPECT_EQ(s.FObjectFiles, Strings{At("out\\lib.obj")});
}

TEST_F(FileNames, ListedObjectsStayWhereTheyAre) {
    TRecordingSession& s = Parse("-nobj a.cpp lib\\b.obj B.OBJ lib\\B.obj");
    ASSERT_EQ(s.FileCount(), 1);
    // The object folder does not apply to objects that are listed. lib\B.obj repeats lib\b.obj in
    // another case and is dropped; B.OBJ lies in another folder and stays.
    EXPECT_EQ(s.FObjectFiles, (Strings{"lib\\b.obj", "B.OBJ"}));
}

TEST_F(FileNames, OnlyObjectsLeaveNoSource) {
    TRecordingSession& s = Parse("a.obj b.obj");
    EXPECT_EQ(s.FileCount(), 0);
    EXPECT_EQ(s.FObjectFiles, (Strings{"a.obj", "b.obj"}));
}

TEST_F(FileNames, VeryLongCommandLine) {
    std::string line;
    for (int i = 0; i < 3000; ++i)
        line += "-DNAME" + std::to_string(i) + " src" + std::to_string(i % 7) + ".cpp ";
    // One name far beyond the usual Windows path limit, which has to survive the lookup and be
    // listed like a missing file.
    line += std::string(5000, 'x') + ".cpp";
    TRecordingSession& s = Parse(line);
    EXPECT_EQ(s.FDefines.size(), 3000u);
    // The numbers modulo 7 give src0.cpp to src6.cpp, and the long name is the eighth.
    EXPECT_EQ(s.FileCount(), 8);
}

// ---- Response files ---------------------------------------------------------

class ResponseFiles : public SessionFixture {};

TEST_F(ResponseFiles, LinesBecomeArguments) {
    // CR LF, a blank and a lone LF all separate arguments, and the last line needs no line end.
    Scratch.Write("opts.rsp", "-DA\r\n-Iinc -w-par\nmain.cpp");
    TRecordingSession& s = Parse("-c @opts.rsp -O2");
    EXPECT_EQ(s.FCompilerArgs, "-c -w-par -O2");
    EXPECT_EQ(s.FDefines, Strings{"A"});
    EXPECT_EQ(s.FIncludePaths, Strings{"inc"});
    ASSERT_EQ(s.FileCount(), 1);
    EXPECT_EQ(s.GetFile(0)->FileName, "main.cpp");
}

TEST_F(ResponseFiles, QuotedNameWithBlank) {
    Scratch.Write("my opts.rsp", "-O1");
    EXPECT_EQ(Parse("@\"my opts.rsp\" -c").FCompilerArgs, "-O1 -c");
}

TEST_F(ResponseFiles, NestWithPlusAndInsertInPlace) {
    // "+" is followed inside a response file too, and the content lands where the reference stood:
    // -O2 between -O1 and -O3.
    Scratch.Write("a.rsp", "-O1 +b.rsp -O3");
    Scratch.Write("b.rsp", "-O2");
    EXPECT_EQ(Parse("-c +a.rsp -v").FCompilerArgs, "-c -O1 -O2 -O3 -v");
}

TEST_F(ResponseFiles, AtInsideAResponseFileIsAFileName) {
    Scratch.Write("a.rsp", "@b.rsp");
    Scratch.Write("b.rsp", "-O2");
    TRecordingSession& s = Parse("@a.rsp");
    // Only "+" nests. The -O2 of b.rsp is not read, and "@b.rsp" becomes a source name.
    EXPECT_EQ(s.FCompilerArgs, "");
    ASSERT_EQ(s.FileCount(), 1);
    EXPECT_EQ(s.GetFile(0)->FileName, "@b.rsp");
}

TEST_F(ResponseFiles, MissingOneIsSkippedSilently) {
    EXPECT_EQ(Parse("@none.rsp +none2.rsp -c").FCompilerArgs, "-c");
    EXPECT_EQ(Err.Text(), "");
}

TEST_F(ResponseFiles, FolderIsNoResponseFile) {
    CreateDirectoryA(At("dir.rsp").c_str(), nullptr);
    // A folder of that name is passed over like a missing file, and the rest of the line is still
    // parsed.
    EXPECT_EQ(Parse("@dir.rsp -c").FCompilerArgs, "-c");
}

TEST_F(ResponseFiles, EmptyAndByteOrderMarkedFiles) {
    Scratch.Write("empty.rsp", "");
    // The three mark bytes have to go before the split, or they would stick to -O1 and it would no
    // longer be seen as an option.
    Scratch.Write("marked.rsp", "\xEF\xBB\xBF-O1\r\n");
    EXPECT_EQ(Parse("@empty.rsp @marked.rsp").FCompilerArgs, "-O1");
}

TEST_F(ResponseFiles, NamingItselfEndsWithAnErrorNamingTheFile) {
    // The two files refer to each other, so expansion would not end unless the parser stops it
    // with an error.
    Scratch.Write("self.rsp", "-c +loop.rsp");
    Scratch.Write("loop.rsp", "+self.rsp");
    try {
        Parse("+self.rsp");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // Either file may be the one reported, so the test looks just for the end of a quoted
        // response file name.
        EXPECT_NE(std::string(error.what()).find(".rsp\""), std::string::npos) << error.what();
    }
}

TEST_F(ResponseFiles, UnreadableOneRaisesTheFileError) {
    Scratch.Write("locked.rsp", "-c");
    // Share mode 0 refuses all other opens, so the file exists but cannot be read. That is an
    // error, while a missing file is skipped.
    HANDLE lock = CreateFileA(At("locked.rsp").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    try {
        Parse("@locked.rsp");
        // ADD_FAILURE carries on where FAIL would return, so the handle below is closed either
        // way.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        // rfind at position 0 tests the start of the message; what follows the file name is left
        // open.
        EXPECT_EQ(std::string(error.what()).rfind("Cannot open file \"locked.rsp\"", 0), 0u)
            << error.what();
    }
    CloseHandle(lock);
}

TEST(ResponseFileText, JoinsLinesWithBlanks) {
    // Each CR and each LF becomes one blank, so a CR LF pair gives two.
    EXPECT_EQ(ResponseFileText("a\r\nb\nc\rd"), "a  b c d");
    // The length is given because a string built from the bare literal would end at the zero byte.
    EXPECT_EQ(ResponseFileText(std::string("a\0b", 3)), "a b");
    EXPECT_EQ(ResponseFileText("\xEF\xBB\xBFx"), "x");
}

// ---- The argument list a parse leaves ---------------------------------------

namespace {

// Where OptionCase compares the joined text, this one compares the list item by item, together
// with the positions recorded in it.
struct ListCase {
    const char* Name;
    // Response files written first: name, content, name, content, ...
    std::vector<std::string> Files;
    const char* CommandLine;
    // The arguments left in the list, each followed by "|".
    const char* Kept;
    // Args.Files, each followed by "|".
    const char* Names;
    // Positions in the list as it is left, after consumed arguments are gone and response files
    // are expanded; -1 if the option is absent. In "-c|-Hu|-O2|" HuIndex is 1, although -Hu was
    // the fourth argument given.
    int HuIndex, HhIndex, HcIndex;
};

void PrintTo(const ListCase& Case, std::ostream* Stream) {
    *Stream << Case.CommandLine;
}

// The mark follows every item, so an empty list gives "" and a list of one empty item gives "|".
std::string Joined(const TStringList& List) {
    std::string text;
    for (const std::string& item : List)
        text += item + "|";
    return text;
}

} // namespace

class ArgumentLists : public SessionFixture, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ArgumentLists, KeepTheCompilerOptionsInOrderAtTheirPositions) {
    const ListCase& c = GetParam();
    // Takes the entries in pairs of name and content. The files must be on disk before the
    // arguments are parsed, since the parser opens them.
    for (size_t i = 0; i + 1 < c.Files.size(); i += 2)
        Scratch.Write(c.Files[i], c.Files[i + 1]);
    TStringList list;
    SplitCommandLine(&list, c.CommandLine, false);
    TCompilerArgs args;
    // Works on the list in place: consumed options and file names are taken out, and a response
    // file's arguments replace its reference.
    Session().ParseArguments(list, args, false);
    EXPECT_EQ(Joined(list), c.Kept);
    EXPECT_EQ(Joined(args.Files), c.Names);
    EXPECT_EQ(args.HuIndex, c.HuIndex);
    EXPECT_EQ(args.HhIndex, c.HhIndex);
    EXPECT_EQ(args.HcIndex, c.HcIndex);
}

// Positions must stay right through removals and insertions: "@r.rsp" puts -Hc and -w behind -v,
// which moves -Hh=x to 3. Empty quotes are kept and count as a position. File names keep their
// duplicates here, though a full parse lists each source once. A response file may be used twice
// in a row of arguments, as a.rsp is in the last row; the error is for files that lead back to
// themselves.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentLists,
    ::testing::Values(
        ListCase{
            "Mixed", {}, "-c a.cpp -q -Hu b.cpp -O2", "-c|-Hu|-O2|", "a.cpp|b.cpp|", 1, -1, -1},
        ListCase{"AllConsumed", {}, "-q -DA x.cpp -Iinc", "", "x.cpp|", -1, -1, -1},
        ListCase{"DuplicatesKept", {}, "b.cpp a.cpp b.cpp", "", "b.cpp|a.cpp|b.cpp|", -1, -1, -1},
        ListCase{"SlashKept", {}, "/q /Hu -w /Hc", "/Hu|-w|/Hc|", "", 0, -1, 2},
        ListCase{
            "EmptyItemsKeepTheirPlace", {}, "\"\" -q \"\" -Hu", "\"\"|\"\"|-Hu|", "", 2, -1, -1},
        ListCase{"QuotedOptionConsumed", {}, "\"-DA B\" -Hu", "-Hu|", "", 0, -1, -1},
        ListCase{"ResponseFileInPlace",
                 {"r.rsp", "-DA x.cpp -Hc -w"},
                 "-v @r.rsp -Hh=x -O1",
                 "-v|-Hc|-w|-Hh=x|-O1|",
                 "x.cpp|",
                 -1,
                 3,
                 1},
        ListCase{"NestedResponseFiles",
                 {"a.rsp", "-q +b.rsp -Hu", "b.rsp", "-O2 y.cpp -Hc"},
                 "-c +a.rsp -Hhz",
                 "-c|-O2|-Hc|-Hu|-Hhz|",
                 "y.cpp|",
                 3,
                 4,
                 2},
        ListCase{"NamesInOrderAcrossFiles",
                 {"r.rsp", "b.cpp\r\n-q\r\nc.cpp"},
                 "a.cpp @r.rsp d.cpp",
                 "",
                 "a.cpp|b.cpp|c.cpp|d.cpp|",
                 -1,
                 -1,
                 -1},
        ListCase{"ConsumedResponseFileLeavesNothing",
                 {"r.rsp", "-q -DX a.cpp", "empty.rsp", ""},
                 "-Hc @r.rsp @none.rsp @empty.rsp -Hu",
                 "-Hc|-Hu|",
                 "a.cpp|",
                 1,
                 -1,
                 0},
        ListCase{"ResponseFilesBackToBack",
                 {"a.rsp", "-O1 -q", "b.rsp", "-q -O2"},
                 "@a.rsp @b.rsp -Hu +a.rsp",
                 "-O1|-O2|-Hu|-O1|",
                 "",
                 2,
                 -1,
                 -1}),
    [](const auto& Info) { return std::string(Info.param.Name); });
