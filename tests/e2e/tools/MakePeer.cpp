// Plays GNU make running a recipe under -j<N> on Windows, for end-to-end
// tests of the job server: it creates the job server's semaphore with N - 1
// free slots (the recipe's program owns the implicit one), puts its name into
// MAKEFLAGS, starts the child and counts, through the stage library's compile
// watch, the most compiles the child's processes had under way at once.
//
//   make_peer.exe <N> [options] -- <child command line>
//
//   --makeflags=<text>  MAKEFLAGS as given, "{name}" becoming the
//                       semaphore's name (default " -j<N> --jobserver-auth={name}")
//   --abort-after=<k>   create the child's abort region, as an IDE plug-in
//                       does, and set its byte once k compiles have begun
//
// After the child it prints one line on standard output:
//   make_peer: exit <code>, most <m> at once, <k> compiles, <f> slots free
// where f counts the semaphore's free slots then (created with room for more,
// so that a slot given back twice shows too). Exit code 99 when the peer
// itself failed, else 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Fail(const char* What) {
    std::fprintf(stderr, "make_peer: %s (error %lu)\n", What, GetLastError());
    return 99;
}

std::string Replaced(std::string Text, const std::string& From, const std::string& To) {
    for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
        Text.replace(at, From.size(), To);
    return Text;
}

// Takes every free slot and gives them back: how many there were.
long FreeSlots(HANDLE Semaphore) {
    long free = 0;
    while (WaitForSingleObject(Semaphore, 0) == WAIT_OBJECT_0)
        ++free;
    if (free > 0)
        ReleaseSemaphore(Semaphore, free, nullptr);
    return free;
}

} // namespace

int main(int argc, char** argv) {
    const char* raw = GetCommandLineA();
    const char* separator = std::strstr(raw, " -- ");
    if (argc < 3 || !separator)
        return Fail("usage: make_peer <N> [options] -- <command line>");
    std::string childLine = separator + 4;
    const long jobs = std::atol(argv[1]);
    if (jobs < 1)
        return Fail("N must be at least 1");
    std::string makeFlags = " -j" + std::to_string(jobs) + " --jobserver-auth={name}";
    long abortAfter = 0;
    for (int i = 2; i < argc && std::string(argv[i]) != "--"; ++i) {
        std::string option = argv[i];
        if (option.empty())
            continue;
        if (option.rfind("--makeflags=", 0) == 0)
            makeFlags = option.substr(12);
        else if (option.rfind("--abort-after=", 0) == 0)
            abortAfter = std::atol(option.c_str() + 14);
        else
            return Fail(("unknown option " + option).c_str());
    }

    const std::string id = std::to_string(GetCurrentProcessId());
    const std::string name = "ferrule_make_peer_" + id;
    HANDLE semaphore = CreateSemaphoreA(nullptr, jobs - 1, jobs + 100, name.c_str());
    const std::string countersName = "Local\\ferrule_make_peer_compiles_" + id;
    HANDLE region = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                       countersName.c_str());
    auto* counters =
        region ? static_cast<volatile long*>(MapViewOfFile(region, FILE_MAP_ALL_ACCESS, 0, 0, 0))
               : nullptr;
    if (!semaphore || !counters)
        return Fail("cannot create the semaphore or the counters");
    SetEnvironmentVariableA("MAKEFLAGS", Replaced(makeFlags, "{name}", name).c_str());
    SetEnvironmentVariableA("STAGE_COMPILES", countersName.c_str());

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(nullptr, &childLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &child))
        return Fail("cannot start the child");
    HANDLE abortRegion = nullptr;
    volatile char* abortByte = nullptr;
    if (abortAfter > 0) {
        const std::string abortName = "Local\\ferrule_Abort_" + std::to_string(child.dwProcessId);
        abortRegion = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                         abortName.c_str());
        abortByte = abortRegion ? static_cast<volatile char*>(
                                      MapViewOfFile(abortRegion, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                                : nullptr;
        if (!abortByte) {
            TerminateProcess(child.hProcess, 99);
            return Fail("cannot create the abort region");
        }
    }
    ResumeThread(child.hThread);
    while (WaitForSingleObject(child.hProcess, abortByte ? 1 : INFINITE) == WAIT_TIMEOUT)
        if (counters[2] >= abortAfter)
            *abortByte = 1;

    DWORD exitCode = 99;
    GetExitCodeProcess(child.hProcess, &exitCode);
    std::printf("make_peer: exit %lu, most %ld at once, %ld compiles, %ld slots free\n", exitCode,
                counters[1], counters[2], FreeSlots(semaphore));
    std::fflush(stdout);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return 0;
}
