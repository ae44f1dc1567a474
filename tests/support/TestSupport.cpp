/*
 * Starts child programs with captured output and keeps scratch folders on disk, through the ANSI
 * calls of the Win32 API. Both public ways of running a program lead to one function that makes
 * the pipes, starts the process and drains its two output streams at the same time, with a further
 * thread when a condition may end it early. ScratchDir builds on the folder helpers and runs
 * programs through the same path. Pipes or scratch files that cannot be opened throw
 * std::runtime_error, while a program that cannot be started is reported in its result.
 */
#include "TestSupport.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace ferrule::test {
namespace {

// The number is the calling thread's last Win32 error as the message is built, so an API call made
// before this one can change it.
void Fail(const std::string& What) {
    throw std::runtime_error(What + " (error " + std::to_string(GetLastError()) + ")");
}

// A failed read ends the loop just as the end of the file does; the caller then gets the bytes
// read up to there.
std::string ReadToEnd(HANDLE File) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(File, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

// How long the output of a program that has ended may still come: a process
// it left behind keeps the pipe open, and Wine has been seen to keep a write
// end open for good after every process of a run had ended.
constexpr DWORD OutputAfterEndMs = 5000;

// Reads Pipe until its end, or until Process has ended and nothing more came
// for OutputAfterEndMs.
std::string DrainPipe(HANDLE Pipe, HANDLE Process) {
    std::string text;
    char buffer[4096];
    // 0 means that no quiet time is being measured; otherwise the tick at which the pipe was first
    // found empty after the process had ended.
    DWORD quietSince = 0;
    for (;;) {
        DWORD available = 0;
        // ReadFile on an empty pipe would block as long as anyone holds a write end, and the time
        // limit below would never be reached. Peeking first keeps the loop in control.
        if (!PeekNamedPipe(Pipe, nullptr, 0, nullptr, &available, nullptr))
            break; // the end: every write end is closed
        if (available > 0) {
            DWORD got = 0;
            if (!ReadFile(Pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr))
                break;
            text.append(buffer, got);
            // New output starts the quiet time afresh, so a leftover process that keeps writing is
            // read on for as long as it writes.
            quietSince = 0;
            continue;
        }
        // While the process runs, this wait is also the pause of 1 ms between two looks at the
        // pipe.
        if (WaitForSingleObject(Process, 1) == WAIT_OBJECT_0) {
            const DWORD now = GetTickCount();
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to
            // 0x10 it gives 32 ms.
            if (quietSince == 0)
                quietSince = now;
            else if (now - quietSince > OutputAfterEndMs)
                break;
        }
    }
    return text;
}

// The environment block of this process with the overrides applied.
std::string EnvironmentBlock(const EnvironmentOverrides& Env) {
    std::vector<std::string> vars;
    char* block = GetEnvironmentStringsA();
    // The block is a row of zero-terminated strings closed by an empty one, so the step is each
    // string's length plus its zero.
    for (const char* p = block; *p; p += strlen(p) + 1)
        vars.emplace_back(p);
    FreeEnvironmentStringsA(block);
    for (const auto& [name, value] : Env) {
        // The "=" belongs to the prefix so that an override of PATH does not also drop PATHEXT.
        // The comparison ignores case, as Windows does for variable names.
        std::string prefix = name + "=";
        for (auto it = vars.begin(); it != vars.end();)
            it = _strnicmp(it->c_str(), prefix.c_str(), prefix.size()) == 0 ? vars.erase(it)
                                                                            : it + 1;
        if (!value.empty())
            vars.push_back(prefix + value);
    }
    std::string result;
    for (const auto& v : vars)
        result.append(v).push_back('\0');
    // A second zero after the last string's own marks the end of the block for CreateProcessA.
    result.push_back('\0');
    return result;
}

void CreateFolders(const std::string& Path) {
    // The search starts at index 3 to pass over the root "C:\". For "C:\a\b" it finds the
    // backslash at 4 and creates "C:\a"; the call after the loop creates the whole path. Results
    // are ignored because a folder that exists already also makes the call fail.
    for (size_t pos = Path.find('\\', 3); pos != std::string::npos; pos = Path.find('\\', pos + 1))
        CreateDirectoryA(Path.substr(0, pos).c_str(), nullptr);
    CreateDirectoryA(Path.c_str(), nullptr);
}

// Works from the inside out, since RemoveDirectoryA takes only an empty folder. A path that does
// not exist passes through without an error.
void RemoveTree(const std::string& Path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((Path + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            // Following these two entries would recurse into the same folder again and out into
            // its parent.
            if (name == "." || name == "..")
                continue;
            std::string full = Path + "\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else {
                // DeleteFileA refuses a read-only file, so the attribute is cleared first.
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(find, &data));
        // The search is closed before the folder is removed, because its open handle could keep
        // the folder in place.
        FindClose(find);
    }
    RemoveDirectoryA(Path.c_str());
}

} // namespace

namespace {

// A program a test starts inherits only the handles the test gives it, not
// the test runner's pipes behind the test's own standard handles: a process
// that a run leaves behind (a child of a worker killed while it started one)
// cannot keep the runner waiting for the end of its output.
const bool OwnHandlesNotInherited = [] {
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
    return true;
}();

} // namespace

namespace {

// Ends the processes of Job (or Process alone, without a job) as soon as
// EndWhen holds, asked every millisecond while Process runs; true when it
// ended them.
bool EndWhen(HANDLE Process, HANDLE Job, const EndCondition& Condition) {
    const DWORD start = GetTickCount();
    // The wait is both the pause between two questions and the test for a program that ended by
    // itself; in that case the condition is not asked again and the result is false.
    while (WaitForSingleObject(Process, 1) == WAIT_TIMEOUT)
        if (Condition(GetTickCount() - start)) {
            // Without a job, or when the job cannot be ended, only the program itself is. Exit
            // code 1 is what the caller then sees.
            if (!Job || !TerminateJobObject(Job, 1))
                TerminateProcess(Process, 1);
            return true;
        }
    return false;
}

ProgramResult RunProgramLimited(const std::string& CommandLine, const std::string& WorkDir,
                                const EnvironmentOverrides& Env, const EndCondition& Condition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&errRead, &errWrite, &inherit, 0))
        Fail("CreatePipe");
    // CreatePipe made both ends inheritable. The child should get just the write ends.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    // CreateProcessA takes a writable buffer for the command line, hence the copy.
    std::string command = CommandLine;
    std::string environment = EnvironmentBlock(Env);

    // A program that is ended runs in a job of its own, so that the processes
    // it starts end with it.
    HANDLE job = nullptr;
    DWORD flags = 0;
    if (Condition) {
        job = CreateJobObjectA(nullptr, nullptr);
        // Started suspended, the program is in the job before it runs at all; otherwise a process
        // it started at once could stay outside the job and survive it.
        flags = CREATE_SUSPENDED;
    }
    ProgramResult result;
    result.Started =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                       WorkDir.empty() ? nullptr : WorkDir.c_str(), &startup, &process);
    // This process must give up its own write ends, or the pipes would never report their end to
    // DrainPipe.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CloseHandle(nul);
    if (result.Started) {
        if (job && !AssignProcessToJobObject(job, process.hProcess)) {
            // With job set to null, EndWhen falls back to ending the program alone.
            CloseHandle(job);
            job = nullptr;
        }
        if (flags & CREATE_SUSPENDED)
            ResumeThread(process.hThread);
        std::thread ender;
        if (Condition)
            ender = std::thread([&] { result.Ended = EndWhen(process.hProcess, job, Condition); });
        // Both streams are drained at once: read one after the other, a program that fills the
        // second pipe's buffer would block and never end.
        std::thread errReader([&] { result.Err = DrainPipe(errRead, process.hProcess); });
        result.Out = DrainPipe(outRead, process.hProcess);
        errReader.join();
        // The thread uses the process handle, the job and the result by reference, so it is joined
        // before the handles are closed and the result is returned.
        if (ender.joinable())
            ender.join();
        // DrainPipe can return while the program still runs, if it closed its outputs early; the
        // exit code is final only after this wait.
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.ExitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    if (job)
        CloseHandle(job);
    CloseHandle(outRead);
    CloseHandle(errRead);
    return result;
}

} // namespace

ProgramResult RunProgram(const std::string& CommandLine, const std::string& WorkDir,
                         const EnvironmentOverrides& Env) {
    // An empty condition means no job, no suspended start and no watching thread.
    return RunProgramLimited(CommandLine, WorkDir, Env, nullptr);
}

ProgramResult RunProgramEndedWhen(const std::string& CommandLine, const std::string& WorkDir,
                                  const EnvironmentOverrides& Env, const EndCondition& Condition) {
    return RunProgramLimited(CommandLine, WorkDir, Env, Condition);
}

std::string WindowsPath(const std::string& UnixPath) {
    std::string path = "Z:" + UnixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string DistDir(char Backend) {
    return WindowsPath(std::string(FERRULE_DIST_DIR) + "/" + Backend);
}

std::string SourcePath(const std::string& Relative) {
    return WindowsPath(std::string(FERRULE_SOURCE_DIR) + "/" + Relative);
}

std::vector<std::string> CopyFolderFiles(const std::string& From, const std::string& To,
                                         const std::vector<std::string>& Names) {
    std::vector<std::string> copied;
    CreateDirectoryA(To.c_str(), nullptr);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((From + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return copied;
    do {
        std::string name = found.cFileName;
        // An empty list takes every file. Names are compared with case, unlike file names on
        // Windows.
        bool wanted = Names.empty() || std::find(Names.begin(), Names.end(), name) != Names.end();
        // FALSE lets the copy replace an existing file. A file that fails to copy is missing from
        // the returned names.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && wanted &&
            CopyFileA((From + "\\" + name).c_str(), (To + "\\" + name).c_str(), FALSE))
            copied.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return copied;
}

ScratchDir::ScratchDir() {
    static std::atomic<unsigned> counter{0};
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // The process id separates programs running at the same time, the counter the objects within
    // one.
    FPath = std::string(temp) + "ferrule-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter++);
    // Process ids are used again, so a folder left by an earlier run may bear this name.
    RemoveTree(FPath);
    CreateFolders(FPath);
}

ScratchDir::~ScratchDir() {
    RemoveTree(FPath);
}

std::string ScratchDir::operator/(const std::string& Relative) const {
    return FPath + "\\" + Relative;
}

void ScratchDir::Write(const std::string& Relative, const std::string& Content) const {
    std::string full = *this / Relative;
    size_t slash = full.find_last_of('\\');
    // The joined path has at least the backslash after FPath, so the search above finds one.
    CreateFolders(full.substr(0, slash));
    HANDLE h = CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        Fail("cannot create " + full);
    DWORD written = 0;
    bool ok = WriteFile(h, Content.data(), DWORD(Content.size()), &written, nullptr);
    CloseHandle(h);
    if (!ok || written != Content.size())
        Fail("cannot write " + full);
}

std::string ScratchDir::Read(const std::string& Relative) const {
    std::string full = *this / Relative;
    HANDLE h = CreateFileA(full.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        Fail("cannot open " + full);
    std::string text = ReadToEnd(h);
    CloseHandle(h);
    return text;
}

bool ScratchDir::Exists(const std::string& Relative) const {
    // True for folders as well as files.
    return GetFileAttributesA((*this / Relative).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void ScratchDir::Remove(const std::string& Relative) const {
    DeleteFileA((*this / Relative).c_str());
}

void ScratchDir::SetTime(const std::string& Relative, int Year, int Month, int Day, int Hour,
                         int Minute, int Second, int Millisecond) const {
    SYSTEMTIME st{};
    st.wYear = WORD(Year);
    st.wMonth = WORD(Month);
    st.wDay = WORD(Day);
    st.wHour = WORD(Hour);
    st.wMinute = WORD(Minute);
    st.wSecond = WORD(Second);
    st.wMilliseconds = WORD(Millisecond);
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    std::string full = *this / Relative;
    // The backup flag is what lets CreateFileA open a folder, so its time can be set too.
    HANDLE h = CreateFileA(full.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE || !SetFileTime(h, nullptr, nullptr, &ft))
        Fail("cannot set the time of " + full);
    CloseHandle(h);
}

ProgramResult ScratchDir::Run(const std::string& CommandLine,
                              const EnvironmentOverrides& Env) const {
    return RunProgram(CommandLine, FPath, Env);
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < Text.size()) {
        // For "a\r\nb" the first line ends at 2 and stops at 1, giving "a"; the next starts at 3
        // and runs to the end. A final line end adds no empty line, but an empty line in between
        // is kept.
        size_t end = Text.find('\n', start);
        if (end == std::string::npos)
            end = Text.size();
        // The check against start keeps an empty line from looking at a character before its own.
        size_t stop = end > start && Text[end - 1] == '\r' ? end - 1 : end;
        lines.push_back(Text.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

} // namespace ferrule::test
