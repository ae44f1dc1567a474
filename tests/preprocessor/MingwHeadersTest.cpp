// Real third-party headers: the machine's mingw-w64 headers, read from disk
// through Win32 as the back end's host does.
#include "PreprocessorFixture.h"

#include "TestSupport.h"

#include <windows.h>

#include <chrono>
#include <iostream>
#include <sstream>

namespace stage::test {
namespace {

// Serves the source from memory and every other file from disk; with
// KeepFiles, a file is read from disk once and then from memory.
class DiskHost : public PpHost {
public:
    // Contents by the exact name asked for, so two spellings of one path are two entries. A test
    // must put its source here before the run.
    std::map<std::string, std::string> Memory;
    std::vector<std::string> Problems; // errors and fatal errors, as text
    bool KeepFiles = false;
    // Counts every successful read, from memory as well as from disk, so a file included twice
    // without a guard counts twice.
    size_t BytesRead = 0;

    bool ReadFile(const std::string& Name, std::string& Contents) override {
        // Memory is asked first, so the source needs no file on disk and a kept file is not opened
        // again.
        const auto known = Memory.find(Name);
        if (known != Memory.end()) {
            Contents = known->second;
            BytesRead += Contents.size();
            return true;
        }
        // A miss is not remembered, even with KeepFiles: a name that does not exist goes to the
        // disk again on each search.
        if (!ReadFromDisk(Name, Contents))
            return false;
        BytesRead += Contents.size();
        if (KeepFiles)
            Memory[Name] = Contents;
        return true;
    }

    // Warnings and located lines are dropped, so real headers may give them without failing a
    // test.
    void Report(const PpDiagnostic& D) override {
        if (D.Kind == PpKind::Error || D.Kind == PpKind::Fatal)
            Problems.push_back(D.Id + " " + D.File + "(" + std::to_string(D.Line) + "): " + D.Text);
    }

private:
    static bool ReadFromDisk(const std::string& Name, std::string& Contents) {
        // OPEN_EXISTING makes a missing file fail here, which is how the search learns to try the
        // next folder.
        const HANDLE file = CreateFileA(Name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        const DWORD size = GetFileSize(file, nullptr);
        Contents.assign(size, '\0');
        DWORD got = 0;
        // The leading :: is needed because the member ReadFile hides the Win32 function. An empty
        // file skips the read and counts as success.
        const BOOL ok = size == 0 || ::ReadFile(file, &Contents[0], size, &got, nullptr);
        CloseHandle(file);
        // Cuts the buffer to the bytes really read, so that a short read leaves no zero bytes at
        // its end.
        Contents.resize(got);
        return ok != FALSE;
    }
};

// Splits at white space and compares whole words, which works because the output separates tokens
// by blanks. Looking for "printf" is therefore not satisfied by "fprintf".
bool HasToken(const std::string& Text, const std::string& Token) {
    std::istringstream in(Text);
    for (std::string word; in >> word;) {
        if (word == Token)
            return true;
    }
    return false;
}

// The order of the folders matters: a header present in both is taken from the first.
PpOptions MingwOptions(bool CPlusPlus) {
    PpOptions options;
    options.IncludeDirs = {ferrule::test::WindowsPath(MINGW_HEADERS_DIR),
                           ferrule::test::WindowsPath(COMPILER_HEADERS_DIR)};
    options.CPlusPlus = CPlusPlus;
    return options;
}

// Name is a string of its own because it is put together from the header and the language, and it
// becomes the name of the test.
struct HeaderCase {
    const char* Header;
    const char* Declares; // a name the header must declare
    bool CPlusPlus;
    std::string Name;
};

class MingwHeaders : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(MingwHeaders, PreprocessWithoutErrors) {
    DiskHost host;
    host.Memory["main.c"] = std::string("#include <") + GetParam().Header + ">\n";
    Preprocessor pp(host, MingwOptions(GetParam().CPlusPlus));
    std::string output;
    ASSERT_TRUE(pp.Run("main.c", output));
    EXPECT_THAT(host.Problems, ::testing::IsEmpty());
    EXPECT_EQ(pp.ErrorCount(), 0);
    // The source and the header itself make two, so at least one further file must have been
    // included from disk.
    EXPECT_GT(pp.FilesRead().size(), 2u);
    EXPECT_TRUE(HasToken(output, GetParam().Declares)) << GetParam().Declares;
}

std::vector<HeaderCase> HeaderCases() {
    const std::pair<const char*, const char*> headers[] = {
        {"windows.h", "CreateFileA"}, {"stdio.h", "printf"}, {"string.h", "memcpy"},
        {"stdlib.h", "malloc"},       {"math.h", "sqrt"},    {"stdint.h", "int32_t"},
        {"wchar.h", "wcslen"},
    };
    // Seven headers in two languages give 14 cases.
    std::vector<HeaderCase> cases;
    for (const auto& [header, declares] : headers) {
        for (bool cpp : {false, true}) {
            std::string name = header;
            // Replaces the two characters ".h", as a test name may not hold a dot: "stdio.h"
            // becomes "stdio_C" and "stdio_Cpp". A longer extension would leave its tail in the
            // name.
            name.replace(name.find('.'), 2, cpp ? "_Cpp" : "_C");
            cases.push_back({header, declares, cpp, name});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Disk, MingwHeaders, ::testing::ValuesIn(HeaderCases()),
                         [](const ::testing::TestParamInfo<HeaderCase>& Info) {
                             return Info.param.Name;
                         });

TEST(MingwHeaderSpeed, WindowsHeaderFromMemory) {
    DiskHost host;
    // Keeps file contents out of the timing: the first run below reads them from disk, and the
    // timed ones find them in memory.
    host.KeepFiles = true;
    host.Memory["main.cpp"] = "#include <windows.h>\n";
    const PpOptions options = MingwOptions(true);
    std::string output;
    Preprocessor(host, options).Run("main.cpp", output); // fills the memory
    constexpr int Runs = 5;
    // Drops the bytes of the run that filled the memory, so the count covers just the timed runs.
    host.BytesRead = 0;
    const auto start = std::chrono::steady_clock::now();
    // A new Preprocessor for each run, so no macros or known guards carry over and every run does
    // the full work.
    for (int i = 0; i < Runs; ++i)
        Preprocessor(host, options).Run("main.cpp", output);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / Runs;
    // The count spans all five runs, so it is divided like the time, and both figures are for one
    // run.
    const double megabytes = static_cast<double>(host.BytesRead) / Runs / 1e6;
    std::cout << "windows.h: " << megabytes << " MB of header text in " << seconds * 1000 << " ms, "
              << megabytes / seconds << " MB/s\n";
    // The speed is only printed. A slow machine cannot fail this test, but an error in the headers
    // does.
    EXPECT_THAT(host.Problems, ::testing::IsEmpty());
}

} // namespace
} // namespace stage::test
