// Helpers for tests that run under Wine: scratch project folders and child
// programs with captured output.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ferrule::test {

struct ProgramResult {
    unsigned long ExitCode = 0xFFFFFFFF;
    std::string Out; // standard output, as written (CR LF kept)
    std::string Err; // standard error
    bool Started = false;
    // Ended by RunProgramEndedWhen before it ended by itself.
    bool Ended = false;
};

using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

// Starts CommandLine in WorkDir with standard input from NUL and both output
// streams captured through pipes; waits for the end. An empty value in Env
// removes that variable.
ProgramResult RunProgram(const std::string& CommandLine, const std::string& WorkDir,
                         const EnvironmentOverrides& Env = {});
// Asked with the milliseconds a program has run: whether to end it now.
using EndCondition = std::function<bool(unsigned long ElapsedMs)>;
// The same, but the program and every process it started are ended as soon
// as Condition holds (asked about every millisecond while it runs).
ProgramResult RunProgramEndedWhen(const std::string& CommandLine, const std::string& WorkDir,
                                  const EnvironmentOverrides& Env, const EndCondition& Condition);

// Unix path (as CMake knows it) as the Windows path Wine sees: Z:\...
std::string WindowsPath(const std::string& UnixPath);

// Folder of a built dist set: Backend 'x' or 'p'.
std::string DistDir(char Backend);
// Folder of a file of the source tree, by its path relative to the top.
std::string SourcePath(const std::string& Relative);
// Copies the files of the folder From (not its sub-folders) into the folder
// To, which is created when missing; Names, when not empty, limits the copy to
// those. Returns the names copied.
std::vector<std::string> CopyFolderFiles(const std::string& From, const std::string& To,
                                         const std::vector<std::string>& Names = {});

// A fresh folder under the temporary directory, removed with its contents when
// the object goes. Paths given to the members are relative to it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& Relative) const;

    // Writes Content as the file (folders created as needed).
    void Write(const std::string& Relative, const std::string& Content) const;
    std::string Read(const std::string& Relative) const;
    bool Exists(const std::string& Relative) const;
    void Remove(const std::string& Relative) const;
    // Sets the last-write time to the given UTC time.
    void SetTime(const std::string& Relative, int Year, int Month, int Day, int Hour = 0,
                 int Minute = 0, int Second = 0, int Millisecond = 0) const;

    // Runs a program in this folder.
    ProgramResult Run(const std::string& CommandLine, const EnvironmentOverrides& Env = {}) const;

private:
    std::string FPath;
};

// Splits captured output into lines, CR LF or LF, without the line ends.
std::vector<std::string> Lines(const std::string& Text);

// What an OMF object file records for the dependency check and the linker:
// the files of its dependency comments (class 0xE9) with their DOS dates, and
// the names of its public definitions, in file order.
struct ObjectSummary {
    std::vector<std::pair<std::string, int32_t>> Dependencies;
    std::vector<std::string> Publics;
    std::string Error; // the first damaged record; empty when all are whole
};
ObjectSummary SummariseObject(const std::string& Bytes);

} // namespace ferrule::test
