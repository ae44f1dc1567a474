// Plays the IDE plug-in for end-to-end tests of the status pipe and the abort
// region. It makes an anonymous pipe whose write end the child inherits,
// starts the child suspended so that it knows its process id, creates the
// child's abort region, lets it run and records every byte that arrives.
//
//   ide_peer.exe <records file> [options] -- <child command line>
//
// "{pipe}" in the child's command line becomes the handle number.
//   --env            also hand the number over in FERRULECC_STATUSPIPE
//   --abort=<K><n>   set the abort byte as the n-th record of kind K begins
//                    to arrive; K "*" counts every record after S, D and X
//   --close=<K><n>   close the reading end once the n-th record of kind K
//                    has arrived
//   --abort-on-file=<file>
//                    set the abort byte once the file exists, whatever
//                    arrives; the file is deleted when the child has ended,
//                    or at the latest 30 seconds after it appeared (a pause
//                    of the stage back end waits for that)
//   --file           hand over an inheritable handle of the file
//                    <records file> instead of a pipe
//   --closed         hand over the number of a pipe end closed before the
//                    child starts
// The pipe holds a single byte, so a record's write ends only when the peer
// has read all but its last byte: an abort set as a record begins is in place
// before the driver's next look at the region. The records file gets every
// byte read; <records file>.info the handle number and the child's process
// id. The exit code is the child's, 99 when it could not be started.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../StatusRecordReader.h"

namespace {

struct TTrigger {
    char Kind = 0; // 0: none, '*': any record after the start records
    int Count = 0;
    int Seen = 0;

    // Counts a record of Kind; true when it is the one the trigger waits for.
    bool Counts(char RecordKind, int RecordIndex) {
        if (Kind == 0)
            return false;
        bool counted = Kind == '*' ? RecordIndex >= 3 : RecordKind == Kind;
        return counted && ++Seen == Count;
    }
};

TTrigger ParseTrigger(const std::string& Value) {
    TTrigger trigger;
    if (Value.size() >= 2) {
        trigger.Kind = Value[0];
        trigger.Count = std::atoi(Value.c_str() + 1);
    }
    return trigger;
}

bool WriteWholeFile(const std::string& Name, const std::string& Content) {
    FILE* file = std::fopen(Name.c_str(), "wb");
    if (!file)
        return false;
    std::fwrite(Content.data(), 1, Content.size(), file);
    return std::fclose(file) == 0;
}

std::string Replaced(std::string Text, const std::string& From, const std::string& To) {
    for (size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
        Text.replace(at, From.size(), To);
    return Text;
}

// What --abort-on-file watches, on a thread of its own.
struct TFileWatch {
    std::string File;
    HANDLE Child = nullptr;
    volatile char* AbortByte = nullptr;
};

DWORD WINAPI WatchForFile(void* Context) {
    auto& watch = *static_cast<TFileWatch*>(Context);
    while (GetFileAttributesA(watch.File.c_str()) == INVALID_FILE_ATTRIBUTES)
        if (WaitForSingleObject(watch.Child, 5) != WAIT_TIMEOUT)
            return 0;
    *watch.AbortByte = 1;
    WaitForSingleObject(watch.Child, 30000);
    DeleteFileA(watch.File.c_str());
    return 0;
}

int Fail(const char* What) {
    std::fprintf(stderr, "ide_peer: %s (error %lu)\n", What, GetLastError());
    return 99;
}

} // namespace

int main(int argc, char** argv) {
    const char* raw = GetCommandLineA();
    const char* separator = std::strstr(raw, " -- ");
    if (argc < 3 || !separator)
        return Fail("usage: ide_peer <records file> [options] -- <command line>");
    std::string childLine = separator + 4;
    std::string recordsFile = argv[1];
    bool viaEnvironment = false, viaFile = false, closedHandle = false;
    TTrigger abortAt, closeAt;
    TFileWatch watch;
    for (int i = 2; i < argc && std::string(argv[i]) != "--"; ++i) {
        std::string option = argv[i];
        if (option == "--env")
            viaEnvironment = true;
        else if (option == "--file")
            viaFile = true;
        else if (option == "--closed")
            closedHandle = true;
        else if (option.rfind("--abort=", 0) == 0)
            abortAt = ParseTrigger(option.substr(8));
        else if (option.rfind("--abort-on-file=", 0) == 0)
            watch.File = option.substr(16);
        else if (option.rfind("--close=", 0) == 0)
            closeAt = ParseTrigger(option.substr(8));
        else
            return Fail(("unknown option " + option).c_str());
    }

    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (viaFile) {
        writeEnd = CreateFileA(recordsFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (writeEnd == INVALID_HANDLE_VALUE)
            return Fail("cannot create the records file");
    } else {
        if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 1))
            return Fail("cannot create the pipe");
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    }
    std::string number = std::to_string(reinterpret_cast<uintptr_t>(writeEnd));
    if (closedHandle) {
        CloseHandle(writeEnd);
        writeEnd = nullptr;
    }
    if (viaEnvironment)
        SetEnvironmentVariableA("FERRULECC_STATUSPIPE", number.c_str());
    childLine = Replaced(childLine, "{pipe}", number);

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
    std::string regionName = "Local\\ferrule_Abort_" + std::to_string(child.dwProcessId);
    HANDLE region = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                       regionName.c_str());
    auto* abortByte =
        region ? static_cast<volatile char*>(MapViewOfFile(region, FILE_MAP_ALL_ACCESS, 0, 0, 0))
               : nullptr;
    if (!abortByte) {
        TerminateProcess(child.hProcess, 99);
        return Fail("cannot create the abort region");
    }
    WriteWholeFile(recordsFile + ".info", number + " " + std::to_string(child.dwProcessId));
    HANDLE watcher = nullptr;
    if (!watch.File.empty()) {
        watch.Child = child.hProcess;
        watch.AbortByte = abortByte;
        watcher = CreateThread(nullptr, 0, WatchForFile, &watch, 0, nullptr);
        if (!watcher) {
            TerminateProcess(child.hProcess, 99);
            return Fail("cannot start the file watch");
        }
    }
    ResumeThread(child.hThread);
    // Only the child holds the write end now: the pipe ends when it does.
    if (writeEnd && !viaFile)
        CloseHandle(writeEnd);

    std::string bytes;
    ferrule::test::StatusRecordReader reader;
    int records = 0;
    char byte;
    DWORD got = 0;
    while (readEnd && ReadFile(readEnd, &byte, 1, &got, nullptr) && got == 1) {
        bytes += byte;
        if (reader.AtRecordStart() && abortAt.Counts(byte, records))
            *abortByte = 1;
        if (!reader.Feed(byte))
            continue;
        if (closeAt.Counts(reader.Last().Kind, records++)) {
            CloseHandle(readEnd);
            readEnd = nullptr;
        }
    }
    if (readEnd)
        CloseHandle(readEnd);

    WaitForSingleObject(child.hProcess, INFINITE);
    if (watcher) {
        WaitForSingleObject(watcher, INFINITE);
        CloseHandle(watcher);
    }
    DWORD exitCode = 99;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    if (viaFile)
        CloseHandle(writeEnd);
    else
        WriteWholeFile(recordsFile, bytes);
    UnmapViewOfFile(const_cast<char*>(abortByte));
    CloseHandle(region);
    return static_cast<int>(exitCode);
}
