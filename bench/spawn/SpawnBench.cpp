// Times process starts under Wine, in milliseconds:
//   spawnbench create <count> <command line> [threads]
//     CreateProcess <count> times (suspended, put in a job object, resumed,
//     as the coordinator starts a worker), in a row or spread over [threads]
//     threads; each call's time, then the time until all of them ended.
//   spawnbench worker <count> <ferrulecc.exe> <source> <arguments>
//     <count> times: one compile worker of ferrulecc.exe started with
//     <arguments>, handed <source> twice; the times of its CreateProcess, of
//     the first compiled file (start-up, library bind, first job) and of the
//     second (a warm job), and of its end after its job pipe closes.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "parallel/ParallelCompile.h"
#include "parallel/WorkerPipe.h"

namespace {

// Measures process starts with the performance counter and prints the spread of each series in
// milliseconds. main picks one of two modes: CreateMany starts processes from a number of threads
// and waits for them all, while TimeWorkers runs one worker after another and hands each the same
// source twice over a pair of pipes. Both go through Start, which puts the process into a job
// object before it runs and leaves its handle to the caller to wait on and close.
double NowMs() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return now.QuadPart * 1000.0 / frequency.QuadPart;
}

struct TStarted {
    HANDLE Process = nullptr;
    double CallMs = 0;
};

// Command is a copy because CreateProcessA takes a writable buffer. Handles are inherited, which
// TimeWorkers needs for its pipe ends, and the process stays suspended until the job assignment
// has been made, before any of its code runs.
TStarted Start(std::string Command, HANDLE KillGroup) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const double before = NowMs();
    if (!CreateProcessA(nullptr, &Command[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process)) {
        std::fprintf(stderr, "CreateProcess failed (error %lu)\n", GetLastError());
        std::exit(2);
    }
    AssignProcessToJobObject(KillGroup, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    // The time covers the job assignment and the resume as well as CreateProcess.
    return {process.hProcess, NowMs() - before};
}

// Sorts its own copy; Values must not be empty. The median is the element at half the size, the
// upper of the two middle ones for an even count: 1, 2, 3, 10 gives 3.
void PrintSeries(const char* Name, std::vector<double> Values) {
    double sum = 0;
    for (double value : Values)
        sum += value;
    std::sort(Values.begin(), Values.end());
    std::printf("%s: n %zu, min %.1f, median %.1f, max %.1f, sum %.1f ms\n", Name, Values.size(),
                Values.front(), Values[Values.size() / 2], Values.back(), sum);
}

int CreateMany(int Count, const std::string& Command, int Threads) {
    HANDLE group = CreateJobObjectA(nullptr, nullptr);
    // Sized up front so that each thread writes only elements of its own and needs no lock.
    std::vector<TStarted> started(Count);
    const double start = NowMs();
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            // Thread t steps by the number of threads: with 10 processes on 4 threads, thread 1
            // starts 1, 5 and 9.
            for (int i = t; i < Count; i += Threads)
                started[i] = Start(Command, group);
        });
    for (std::thread& thread : threads)
        thread.join();
    const double allStarted = NowMs() - start;
    std::vector<double> calls;
    for (TStarted& process : started) {
        WaitForSingleObject(process.Process, INFINITE);
        CloseHandle(process.Process);
        calls.push_back(process.CallMs);
    }
    const double allEnded = NowMs() - start;
    PrintSeries("CreateProcess call", calls);
    std::printf(
        "%d calls on %d threads returned after %.1f ms, all processes ended after %.1f ms\n", Count,
        Threads, allStarted, allEnded);
    return 0;
}

// Skips other records until one settles the job. Records that end before that count as a failure
// too.
bool WaitForOutcome(TRecordReader& Records) {
    TWorkerRecord record;
    while (Records.Read(record)) {
        if (record.Kind == TRecordKind::Done)
            return record.Outcome.Ok;
        if (record.Kind == TRecordKind::Failed || record.Kind == TRecordKind::Help)
            return false;
    }
    return false;
}

bool Hand(HANDLE Jobs, const std::string& Source, const std::string& Object) {
    TWorkerRecord job;
    job.Kind = TRecordKind::Job;
    job.FileName = Source;
    job.Text = Object;
    job.Extra = 1;
    return WriteRecord(Jobs, job);
}

int TimeWorkers(int Count, const std::string& Program, const std::string& Source,
                const std::string& Arguments) {
    HANDLE group = CreateJobObjectA(nullptr, nullptr);
    std::vector<double> calls, first, second, end;
    for (int i = 0; i < Count; ++i) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE jobsRead, jobsWrite, recordsRead, recordsWrite;
        CreatePipe(&jobsRead, &jobsWrite, &inherit, 0);
        CreatePipe(&recordsRead, &recordsWrite, &inherit, 0);
        // Our own ends must not be inherited: a worker holding a copy of jobsWrite would keep its
        // job pipe open itself and never see it end when it is closed below.
        SetHandleInformation(jobsWrite, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(recordsRead, HANDLE_FLAG_INHERIT, 0);
        // An inherited handle has the same value in the child, so two numbers on the command line
        // are enough for the worker to find its ends.
        const std::string command = "\"" + Program + "\" " + WorkerSwitch +
                                    std::to_string(reinterpret_cast<uintptr_t>(jobsRead)) + "," +
                                    std::to_string(reinterpret_cast<uintptr_t>(recordsWrite));
        const double start = NowMs();
        TStarted started = Start(command, group);
        // The worker has its own copies now. If this process kept recordsWrite open, reading the
        // records of a worker that died would wait forever.
        CloseHandle(jobsRead);
        CloseHandle(recordsWrite);
        calls.push_back(started.CallMs);
        // The run's arguments come first, as the coordinator sends them.
        TWorkerRecord arguments;
        arguments.Kind = TRecordKind::Arguments;
        arguments.Text = "\"" + Program + "\" " + Arguments;
        WriteRecord(jobsWrite, arguments);
        TRecordReader records(recordsRead);
        const std::string object = Source + ".spawnbench.obj";
        if (!Hand(jobsWrite, Source, object) || !WaitForOutcome(records)) {
            std::fprintf(stderr, "the first job failed\n");
            return 2;
        }
        first.push_back(NowMs() - start);
        const double again = NowMs();
        if (!Hand(jobsWrite, Source, object) || !WaitForOutcome(records)) {
            std::fprintf(stderr, "the second job failed\n");
            return 2;
        }
        second.push_back(NowMs() - again);
        const double closing = NowMs();
        // Closing the last write end tells the worker that no job follows, so the wait for its end
        // must come after it.
        CloseHandle(jobsWrite);
        WaitForSingleObject(started.Process, INFINITE);
        end.push_back(NowMs() - closing);
        CloseHandle(started.Process);
        CloseHandle(recordsRead);
        DeleteFileA(object.c_str());
    }
    PrintSeries("CreateProcess call", calls);
    PrintSeries("start to first file compiled", first);
    PrintSeries("second file (warm)", second);
    PrintSeries("job pipe closed to process ended", end);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    // The thread count is raised to at least one, since CreateMany with none would start nothing.
    if (mode == "create" && (argc == 4 || argc == 5))
        return CreateMany(std::atoi(argv[2]), argv[3],
                          argc == 5 ? std::max(1, std::atoi(argv[4])) : 1);
    if (mode == "worker" && argc >= 5) {
        std::string arguments;
        for (int i = 5; i < argc; ++i)
            arguments += std::string(i > 5 ? " " : "") + argv[i];
        return TimeWorkers(std::atoi(argv[2]), argv[3], argv[4], arguments);
    }
    std::fprintf(stderr, "usage: spawnbench create <count> <command line> [threads]\n"
                         "       spawnbench worker <count> <ferrulecc.exe> <source> <arguments>\n");
    return 1;
}
