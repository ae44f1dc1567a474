/*
 * Turns a finished session's counters into a report and shows it as aligned console lines, as a
 * JSON file or as both. PublishRunReport drives the work: CollectRunReport copies the counters and
 * the elapsed time, SplitRunTime derives the time figures from them, and the two formatters only
 * read the result. The split reads Counters and ElapsedMs, so both must be set before it runs.
 * Times stay whole milliseconds in the report; the console form turns them into seconds, while the
 * JSON form writes them as they are.
 */
#include "session/RunReport.h"

#include <windows.h>
#include <x86intrin.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "JsonText.h"
#include "Utils.h"
#include "session/Bcc32Compiler.h"
#include "session/FileAccess.h"
#include "session/TextSink.h"

namespace {

// Width of the console form's labels, their indent included.
constexpr size_t LabelWidth = 17;

// The resize pads and also cuts: a label over 15 characters would lose its end. "Missing names"
// with its indent takes 15 columns, which leaves two spaces before the text.
std::string Labelled(const std::string& Label, const std::string& Text) {
    std::string line = "  " + Label;
    line.resize(LabelWidth, ' ');
    return line + Text;
}

// The size check comes first because the subtraction is unsigned and would wrap for a text wider
// than Width.
std::string PaddedLeft(const std::string& Text, size_t Width) {
    return Text.size() >= Width ? Text : std::string(Width - Text.size(), ' ') + Text;
}

std::string Count(int64_t Value) {
    return std::to_string(Value);
}

// Takes two passes, since the widest figure of each column must be known before the first line is
// built. With 12.25 and 9.50 the second is padded to " 9.50", so the points stand under each
// other. An empty list gives no lines, not even the label.
std::vector<std::string> SlowestLines(const std::vector<TSourceTime>& Slowest,
                                      const std::string& CurrentDirSlash) {
    size_t secondsWidth = 0, linesWidth = 0;
    for (const TSourceTime& source : Slowest) {
        secondsWidth = std::max(secondsWidth, FormatSeconds(source.Ms).size());
        linesWidth = std::max(linesWidth, Count(source.Lines).size());
    }
    std::vector<std::string> lines;
    for (const TSourceTime& source : Slowest) {
        std::string text = PaddedLeft(FormatSeconds(source.Ms), secondsWidth) + " seconds  " +
                           PaddedLeft(Count(source.Lines), linesWidth) + " lines  " +
                           RelativePath(CurrentDirSlash, source.FileName);
        lines.push_back(Labelled(lines.empty() ? "Slowest" : "", text));
    }
    return lines;
}

struct TJsonField {
    const char* Key;
    int64_t Value;
};

// A bare file name has no folder part; "." stands in, so that the temporary file still lands
// beside its target.
std::string FileFolder(const std::string& FileName) {
    std::string folder = ExtractFileDir(FileName);
    return folder.empty() ? "." : folder;
}

bool WriteWhole(HANDLE Handle, const std::string& Content) {
    size_t done = 0;
    while (done < Content.size()) {
        // WriteFile takes a 32-bit count and may accept less than asked, so the content goes out
        // in pieces of at most 1 MiB, and the position moves by what was really written.
        DWORD chunk = DWORD(std::min<size_t>(Content.size() - done, 1u << 20)), written = 0;
        // A write that succeeds with no bytes would keep the loop going for ever, so it counts as
        // a failure.
        if (!WriteFile(Handle, Content.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// Without workers the loop's split; with them the split of every process's
// time.
std::string TimeText(const TRunReport& Report) {
    // The process count is the workers plus the run's own process: two workers give "3 processes",
    // followed by their summed time, which can exceed the elapsed time as they run side by side.
    std::string text = FormatSeconds(Report.ElapsedMs) + " seconds, ";
    if (!Report.Workers.empty())
        text += Count(int64_t(Report.Workers.size()) + 1) + " processes " +
                FormatSeconds(Report.ProcessMs) + ": ";
    text += FormatSeconds(Report.LibraryMs) + " in the compiler library, " +
            FormatSeconds(Report.DriverMs) + " in the driver";
    if (!Report.Workers.empty())
        text += ", " + FormatSeconds(Report.StartupMs) + " starting, " +
                FormatSeconds(Report.WaitingMs) + " waiting";
    return text;
}

// The workers' sums.
std::string WorkersText(const std::vector<TWorkerTimes>& Workers) {
    // The sums are kept in milliseconds and rounded to hundredths once, when shown. Three workers
    // of 4 ms each give 0.01, where adding their rounded figures would give 0.00.
    TWorkerTimes sum;
    for (const TWorkerTimes& w : Workers) {
        sum.Sources += w.Sources;
        sum.StartupMs += w.StartupMs;
        sum.LibraryMs += w.LibraryMs;
        sum.DriverMs += w.DriverMs;
        sum.IdleMs += w.IdleMs;
    }
    return Count(int64_t(Workers.size())) + " started, " + Count(sum.Sources) + " sources, " +
           FormatSeconds(sum.StartupMs) + " starting, " + FormatSeconds(sum.LibraryMs) +
           " in the compiler library, " + FormatSeconds(sum.DriverMs) + " in the driver, " +
           FormatSeconds(sum.IdleMs) + " idle";
}

} // namespace

// Works in whole numbers, so no binary fraction can tip a half: 1254 becomes 125 hundredths and
// "1.25", 1255 becomes 126 and "1.26". The two-digit field keeps the zero of 1050, "1.05".
std::string FormatSeconds(int64_t Ms) {
    // Hundredths of a second, halves rounded up.
    int64_t hundredths = (Ms + 5) / 10;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%" PRId64 ".%02" PRId64, hundredths / 100,
                  hundredths % 100);
    return seconds;
}

// A single reading has no meaning or unit of its own; use the difference of two, which
// SplitRunTime scales by the loop's ticks.
uint64_t CycleTicks() {
    return __rdtsc();
}

// Sorts a copy, so the caller's list keeps its compile order. The sort must be the stable one: of
// sources taking 10, 30 and 30 ms, the two equal ones come first in the order they were compiled.
std::vector<TSourceTime> SlowestSources(const std::vector<TSourceTime>& Sources) {
    std::vector<TSourceTime> slowest = Sources;
    std::stable_sort(slowest.begin(), slowest.end(),
                     [](const TSourceTime& A, const TSourceTime& B) { return A.Ms > B.Ms; });
    // Without the check, resize would fill a shorter list up with empty entries.
    if (slowest.size() > SlowestShown)
        slowest.resize(SlowestShown);
    return slowest;
}

// Takes the parts one after another, each limited to what the earlier ones left, so rounding or
// clock differences cannot make the rest negative. With ElapsedMs 1000, LoopTicks 4000000,
// LibraryTicks 3000000 and WaitMs 100.4, the library gets 750, waiting 100 and the driver the
// remaining 150. Without loop ticks the rate is 0, and time measured in ticks falls to the rest.
void SplitRunTime(TRunReport& Report) {
    const TRunCounters& c = Report.Counters;
    // Ticks become milliseconds at the rate of the loop's: the cycle counter
    // runs alike in every process of the machine.
    const double msPerTick = c.LoopTicks > 0 ? double(Report.ElapsedMs) / double(c.LoopTicks) : 0;
    // Adding a half and cutting off the fraction rounds correctly only for values that are not
    // negative.
    auto ms = [](double Value) { return int64_t(Value + 0.5); };
    const int64_t ownLibrary = std::min(Report.ElapsedMs, ms(double(c.LibraryTicks) * msPerTick));
    const int64_t ownWaiting = std::min(Report.ElapsedMs - ownLibrary, ms(c.WaitMs));
    Report.ProcessMs = Report.ElapsedMs;
    Report.LibraryMs = ownLibrary;
    Report.StartupMs = 0;
    Report.WaitingMs = ownWaiting;
    Report.DriverMs = Report.ElapsedMs - ownLibrary - ownWaiting;
    // The totals above are assigned and the list is emptied, so a second call on the same report
    // gives the same figures instead of doubling them.
    Report.Workers.clear();
    for (const TWorkerFigures& figures : c.Workers) {
        TWorkerTimes w;
        w.Sources = figures.Sources;
        // A worker's life is split the same way. A life of 500 ms with a start-up of 120 leaves
        // 380; compiles of 300, of them 250 in the library, give 50 to the driver and 80 idle, and
        // the four parts make 500 again.
        const int64_t life = ms(figures.LifeMs);
        w.StartupMs = std::min(life, ms(figures.StartupMs));
        const int64_t compile =
            std::min(life - w.StartupMs, ms(double(figures.CompileTicks) * msPerTick));
        // The library's share is limited by the compile time, not by the life, because it is a
        // part of that time and the driver's figure is the difference.
        w.LibraryMs = std::min(compile, ms(double(figures.LibraryTicks) * msPerTick));
        w.DriverMs = compile - w.LibraryMs;
        w.IdleMs = life - w.StartupMs - compile;
        // Life is added here and its four parts below, which keeps the sum of the report's parts
        // equal to ProcessMs. A new part of a worker's time needs a place in both.
        Report.ProcessMs += life;
        Report.LibraryMs += w.LibraryMs;
        Report.StartupMs += w.StartupMs;
        Report.WaitingMs += w.IdleMs;
        Report.DriverMs += w.DriverMs;
        Report.Workers.push_back(w);
    }
}

// The report holds its own copy of the counters, so what the session counts later does not change
// it.
TRunReport CollectRunReport(const TCompiler& Session, bool Ok) {
    TRunReport report;
    report.Ok = Ok;
    report.Counters = Session.FCounters;
    report.ElapsedMs = Session.ElapsedMs();
    SplitRunTime(report);
    report.Slowest = SlowestSources(Session.FCounters.Sources);
    const TFileAccess::TTableChains files = Session.FileAccess().Chains();
    // FormatReportJson writes these names between quotes without escaping them, so a new name must
    // hold no quote, backslash or control character.
    report.Tables = {{"file_dates", files.Dates},
                     {"file_exists", files.Exists},
                     {"cache_index", files.CacheIndex},
                     {"pch_excluded", Session.FPchExcluded->Chains()},
                     {"listed_files", Session.FListedFiles->Chains()},
                     {"write_times", files.WriteTimes}};
    return report;
}

// Only reads the finished report. The lines for workers, the precompiled header and the compile
// cache appear only when there is something to tell, so their place in the result is not fixed.
std::vector<std::string> FormatReportLines(const TRunReport& Report,
                                           const std::string& CurrentDirSlash) {
    const TRunCounters& c = Report.Counters;
    std::vector<std::string> lines = {
        "Run report:",
        Labelled("Sources", Count(c.SourcesCompiled) + " compiled, " + Count(c.SourcesFailed) +
                                " failed, " + Count(c.SourcesSkipped) + " up to date"),
        Labelled("Opens", Count(c.OpensFromDisk) + " from disk, " + Count(c.OpensFromCache) +
                              " from the file cache, " + Count(c.OpensGenerated) +
                              " generated or injected"),
        Labelled("Missing names", Count(c.MissesFromSystem) + " from the file system, " +
                                      Count(c.MissesFromCache) + " from the existence cache"),
        Labelled("Bytes read", Count(c.BytesFromDisk) + " from disk, " + Count(c.BytesFromMemory) +
                                   " from memory"),
        Labelled("Output", Count(c.OutputFiles) + " files, " + Count(c.OutputWrites) + " writes, " +
                               Count(c.OutputBytes) + " bytes"),
        Labelled("Time", TimeText(Report)),
    };
    if (!Report.Workers.empty())
        lines.push_back(Labelled("Workers", WorkersText(Report.Workers)));
    // Either counter is enough: a run can use a precompiled file that it did not have to rebuild.
    if (c.PchRebuilds > 0 || c.PchSources > 0)
        lines.insert(lines.end() - 1,
                     Labelled("Precompiled", Count(c.PchRebuilds) + " rebuilt, " +
                                                 Count(c.PchSources) + " sources using it, file " +
                                                 "opened " + Count(c.PchFileOpens) +
                                                 " times, reused " + Count(c.PchFileReuses)));
    if (c.CacheHits > 0 || c.CacheMisses > 0 || c.CacheStored > 0)
        lines.insert(
            lines.end() - 1,
            Labelled("Compile cache", Count(c.CacheHits) + " hits (" + Count(c.CacheRemoteHits) +
                                          " from the server), " + Count(c.CacheMisses) +
                                          " misses, " + Count(c.CacheStored) + " stored, " +
                                          Count(c.CacheBytesWritten) + " bytes written"));
    // The loop keeps the returned list alive until it ends, so its strings can be moved out
    // instead of copied.
    for (std::string& line : SlowestLines(Report.Slowest, CurrentDirSlash))
        lines.push_back(std::move(line));
    return lines;
}

std::string FormatReportJson(const TRunReport& Report) {
    const TRunCounters& c = Report.Counters;
    // Widening each figure to int64_t lets one loop write them all, in the order of this table.
    // Zeros are written too, so a reader finds every key whatever the run did.
    const TJsonField fields[] = {
        {"sources_compiled", c.SourcesCompiled},
        {"sources_failed", c.SourcesFailed},
        {"sources_skipped", c.SourcesSkipped},
        {"opens_from_disk", c.OpensFromDisk},
        {"opens_from_cache", c.OpensFromCache},
        {"opens_generated", c.OpensGenerated},
        {"misses_from_system", c.MissesFromSystem},
        {"misses_from_cache", c.MissesFromCache},
        {"bytes_read_from_disk", c.BytesFromDisk},
        {"bytes_served_from_memory", c.BytesFromMemory},
        {"output_files", c.OutputFiles},
        {"output_writes", c.OutputWrites},
        {"output_bytes", c.OutputBytes},
        {"pch_rebuilt", c.PchRebuilds},
        {"pch_sources", c.PchSources},
        {"pch_file_opens", c.PchFileOpens},
        {"pch_file_reuses", c.PchFileReuses},
        {"cache_hits", c.CacheHits},
        {"cache_misses", c.CacheMisses},
        {"cache_stored", c.CacheStored},
        {"cache_remote_hits", c.CacheRemoteHits},
        {"cache_bytes_written", c.CacheBytesWritten},
        {"cache_bytes_down", c.CacheBytesDown},
        {"cache_bytes_up", c.CacheBytesUp},
        {"elapsed_ms", Report.ElapsedMs},
        {"library_ms", Report.LibraryMs},
        {"driver_ms", Report.DriverMs},
        {"process_ms", Report.ProcessMs},
        {"startup_ms", Report.StartupMs},
        {"waiting_ms", Report.WaitingMs},
    };
    std::string json = std::string("{\n  \"ok\": ") + (Report.Ok ? "true" : "false") + ",\n";
    // Each field can end in a comma because the "slowest" list follows in every case.
    for (const TJsonField& field : fields)
        json += "  \"" + std::string(field.Key) + "\": " + Count(field.Value) + ",\n";
    json += "  \"slowest\": [";
    for (size_t i = 0; i < Report.Slowest.size(); ++i) {
        const TSourceTime& source = Report.Slowest[i];
        // The comma goes in front of each element but the first, so none is left after the last.
        // The file name alone passes through JsonString, as a path holds backslashes that JSON
        // needs escaped.
        json += std::string(i ? "," : "") + "\n    {\"file\": " + JsonString(source.FileName) +
                ", \"ms\": " + Count(source.Ms) + ", \"lines\": " + Count(source.Lines) + "}";
    }
    // An empty list closes on the line that opened it, as "[]"; otherwise the bracket gets a line
    // of its own.
    json += Report.Slowest.empty() ? "],\n" : "\n  ],\n";
    json += "  \"workers\": [";
    for (size_t i = 0; i < Report.Workers.size(); ++i) {
        const TWorkerTimes& w = Report.Workers[i];
        // Workers are numbered from 1 by their place in the list, so the element at index 0 is
        // worker 1.
        json += std::string(i ? "," : "") + "\n    {\"worker\": " + Count(int64_t(i) + 1) +
                ", \"sources\": " + Count(w.Sources) + ", \"startup_ms\": " + Count(w.StartupMs) +
                ", \"library_ms\": " + Count(w.LibraryMs) +
                ", \"driver_ms\": " + Count(w.DriverMs) + ", \"idle_ms\": " + Count(w.IdleMs) + "}";
    }
    json += Report.Workers.empty() ? "],\n" : "\n  ],\n";
    json += "  \"tables\": [";
    for (size_t i = 0; i < Report.Tables.size(); ++i) {
        const THashChains& t = Report.Tables[i].Chains;
        json += std::string(i ? "," : "") + "\n    {\"name\": \"" + Report.Tables[i].Name +
                "\", \"entries\": " + Count(t.Entries) + ", \"buckets\": " + Count(t.Buckets) +
                ", \"used\": " + Count(t.BucketsUsed) + ", \"longest\": " + Count(t.LongestChain) +
                "}";
    }
    // This list is the object's last member, so no comma follows its bracket.
    json += Report.Tables.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return json;
}

bool WriteFileAtomically(const std::string& FileName, const std::string& Content) {
    char temporary[MAX_PATH];
    // With 0 as its number GetTempFileNameA picks an unused name and creates the file at once.
    // From here on each way out must rename or delete it; when this call fails there is nothing to
    // remove.
    if (!GetTempFileNameA(FileFolder(FileName).c_str(), "frr", 0, temporary))
        return false;
    HANDLE handle = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    bool written = handle != INVALID_HANDLE_VALUE && WriteWhole(handle, Content);
    // The handle was opened without sharing, so it must be closed before the rename can work.
    // CloseHandle stands first in the expression so that it also runs after a failed write.
    if (handle != INVALID_HANDLE_VALUE)
        written = CloseHandle(handle) && written;
    // A rename within one folder puts the finished file in place in one step; the flag is needed
    // when FileName already exists.
    if (written && MoveFileExA(temporary, FileName.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    DeleteFileA(temporary);
    return false;
}

// The console form and the file are independent: a run may ask for either or both, and both come
// from the same collected figures. A failed file write leaves the run's result alone, as nothing
// is returned.
void PublishRunReport(TCompiler& Session, bool Ok) {
    if (!Session.ReportWanted())
        return;
    TRunReport report = CollectRunReport(Session, Ok);
    if (Session.FReportConsole) {
        for (const std::string& line : FormatReportLines(report, Session.FCurrentDirSlash))
            Session.Out().WriteLine(line);
        Session.Out().Flush();
    }
    if (Session.FReportFile.empty())
        return;
    // A relative name is resolved against the session's current folder; the warning below shows
    // the name as it was given.
    std::string target = ExpandRelativePath(Session.FCurrentDir, Session.FReportFile);
    if (!WriteFileAtomically(target, FormatReportJson(report))) {
        Session.Err().WriteLine("Warning W0000: Cannot write report file " + Session.FReportFile);
        Session.Err().Flush();
    }
}
