// The console front end's library building: -autolib= after the compile loop
// and -tlib without one, against a fake compiler library.
#include "../session/FakeCompilerLibrary.h"
#include "DriverFixture.h"
#include "driver/Bcc32ConsoleCompiler.h"
#include "session/TextSink.h"

namespace {

using Strings = std::vector<std::string>;

// The old x.lib has known contents, so a test can tell whether a run left it alone. The Librarian
// callback captures the fixture and reads LibrarianResult when it is called, so a test may set the
// result after construction.
class LibraryMode : public InScratchFolder {
protected:
    LibraryMode() {
        Scratch.Write("a.cpp", "int a;\n");
        Scratch.Write("b.cpp", "int b;\n");
        Scratch.Write("x.lib", "old library");
        Library.Librarian = [this](const std::string&) {
            // This has to be looked up while the librarian runs; afterwards it would no longer
            // show whether the deletion came first.
            LibraryExistedDuringBuild = Scratch.Exists("x.lib");
            return LibrarianResult;
        };
    }

    bool Run(const std::string& CommandLine) {
        Compiler = std::make_unique<TConsoleCompiler>(true);
        Compiler->SetOutput(Out, Err);
        Compiler->ParseCommandLine(CommandLine);
        return Compiler->CompileAll();
    }

    FakeCompilerLibrary Library;
    int32_t LibrarianResult = 0;
    // Starts as true so that the check for false also fails if the librarian was never called.
    bool LibraryExistedDuringBuild = true;
    std::unique_ptr<TConsoleCompiler> Compiler;
    TStringSink Out, Err;
};

TEST_F(LibraryMode, CompiledObjectsGoIntoANewLibrary) {
    EXPECT_TRUE(Run("-autolib=x.lib a.cpp b.cpp"));
    EXPECT_EQ(Library.Calls.size(), 2u);
    // Compiled objects are passed with their full path, while names given to -tlib are passed as
    // typed.
    EXPECT_EQ(Library.LibraryCommands, Strings{"\"x.lib\" +\"" + (Scratch / "a.obj") + "\" +\"" +
                                               (Scratch / "b.obj") + "\""});
    EXPECT_FALSE(LibraryExistedDuringBuild) << "the old library is deleted first";
    EXPECT_EQ(Out.Text(), "Creating lib file: x.lib\n");
}

TEST_F(LibraryMode, LibraryOnlyModeCompilesNothing) {
    EXPECT_TRUE(Run("-tlib a.obj b.obj -autolib=x.lib"));
    EXPECT_TRUE(Library.Calls.empty());
    EXPECT_EQ(Library.LibraryCommands, Strings{"\"x.lib\" +\"a.obj\" +\"b.obj\""});
}

TEST_F(LibraryMode, FailedCompileLeavesTheOldLibrary) {
    // The fake compile returns 1 for success and 0 for failure, so a.cpp succeeds and b.cpp fails.
    // One failure is enough to skip the librarian.
    Library.Compile = [](const std::string& Source) {
        return Source.find("b.cpp") == std::string::npos ? 1u : 0u;
    };
    EXPECT_FALSE(Run("-autolib=x.lib a.cpp b.cpp"));
    EXPECT_TRUE(Library.LibraryCommands.empty());
    EXPECT_EQ(Scratch.Read("x.lib"), "old library");
    EXPECT_EQ(Out.Text(), "");
}

TEST_F(LibraryMode, LibrarianFailureFailsTheRun) {
    // For the librarian, 0 is success and 1 failure, the reverse of the compile callback.
    LibrarianResult = 1;
    EXPECT_FALSE(Run("-autolib=x.lib a.cpp"));
    EXPECT_EQ(Library.LibraryCommands.size(), 1u);
}

// With nothing to put in, the run succeeds and the existing library is neither deleted nor
// rebuilt.
TEST_F(LibraryMode, NoObjectsNoLibrary) {
    EXPECT_TRUE(Run("-tlib -autolib=x.lib"));
    EXPECT_TRUE(Library.LibraryCommands.empty());
    EXPECT_EQ(Scratch.Read("x.lib"), "old library");
    EXPECT_EQ(Out.Text(), "");
}

} // namespace
