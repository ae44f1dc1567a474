// The way of a record through an anonymous pipe under Wine, in milliseconds
// from the writer's clock reading to the reader's:
//   pipebench <children> <opens> <spin>
// starts <children> child processes one after another, each with a pipe to
// the parent and a reader thread for it started at once, as a parallel run's
// workers and the coordinator's readers. Each child sends 60 records, one
// every 10 ms: before each it opens and closes its own program file and asks
// for a missing file's attributes <opens> times (calls the Wine server
// answers), then sleeps, or with <spin> 1 keeps its processor busy, as a
// compile does. Prints the median, 90th percentile and largest delay.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Records = 60;

int64_t Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t TicksPerMs() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart / 1000;
}

std::string ProgramFile() {
    char name[MAX_PATH];
    GetModuleFileNameA(nullptr, name, MAX_PATH);
    return name;
}

void ServerCalls(const std::string& Self, int Count) {
    for (int i = 0; i < Count; ++i) {
        HANDLE file = CreateFileA(Self.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        GetFileAttributesA("C:\\no such folder\\x.h");
    }
}

int Child(HANDLE Out, int Opens, bool Spin) {
    const std::string self = ProgramFile();
    for (int i = 0; i < Records; ++i) {
        const int64_t until = Now() + 10 * TicksPerMs();
        ServerCalls(self, Opens);
        if (Spin)
            while (Now() < until) {
            }
        else
            Sleep(10);
        const int64_t stamp = Now();
        DWORD written = 0;
        if (!WriteFile(Out, &stamp, sizeof stamp, &written, nullptr))
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "child")
        return Child(reinterpret_cast<HANDLE>(std::strtoul(argv[2], nullptr, 10)),
                     std::atoi(argv[3]), std::atoi(argv[4]) != 0);
    if (argc != 4) {
        std::fprintf(stderr, "usage: pipebench <children> <opens> <spin>\n");
        return 2;
    }
    const int children = std::atoi(argv[1]), opens = std::atoi(argv[2]);
    const bool spin = std::atoi(argv[3]) != 0;
    std::mutex lock;
    std::vector<int64_t> delays;
    std::vector<std::thread> readers;
    std::vector<HANDLE> processes;
    for (int c = 0; c < children; ++c) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE read = nullptr, write = nullptr;
        if (!CreatePipe(&read, &write, &inherit, 0))
            return 1;
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        std::string command = "\"" + ProgramFile() + "\" child " +
                              std::to_string(reinterpret_cast<uintptr_t>(write)) + " " +
                              std::to_string(opens) + " " + (spin ? "1" : "0");
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &startup, &process))
            return 1;
        CloseHandle(write);
        CloseHandle(process.hThread);
        processes.push_back(process.hProcess);
        readers.emplace_back([&, read] {
            int64_t stamp = 0;
            DWORD got = 0;
            while (ReadFile(read, &stamp, sizeof stamp, &got, nullptr) && got == sizeof stamp) {
                const int64_t delay = Now() - stamp;
                std::lock_guard<std::mutex> hold(lock);
                delays.push_back(delay);
            }
            CloseHandle(read);
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    for (HANDLE process : processes)
        CloseHandle(process);
    if (delays.empty())
        return 1;
    std::sort(delays.begin(), delays.end());
    const double perMs = double(TicksPerMs());
    std::printf("%d children, %d opens per record, %s: %zu records, median %.2f ms, p90 %.2f, "
                "max %.1f\n",
                children, opens, spin ? "busy" : "sleeping", delays.size(),
                delays[delays.size() / 2] / perMs, delays[delays.size() * 9 / 10] / perMs,
                delays.back() / perMs);
    return 0;
}
