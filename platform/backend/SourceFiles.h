// The back end's file access: whole files read through the host in chunks,
// served to the preprocessor, and the object file written record by record.
#pragma once

#include "CompilerHost.h"
#include "OmfWriter.h"
#include "Preprocessor.h"
#include "Reporter.h"

#include <exception>
#include <unordered_map>

namespace stage {

// A host handle that is closed on the normal path. While an exception from a
// host call unwinds, the host is not called again: its handles end with the
// run it is aborting.
class HostHandle {
public:
    HostHandle(CompilerHost& Host, int32_t Handle)
        : FHost(Host), FHandle(Handle), FUncaught(std::uncaught_exceptions()) {}
    HostHandle(const HostHandle&) = delete;
    HostHandle& operator=(const HostHandle&) = delete;
    ~HostHandle() noexcept(false);

    int32_t Get() const { return FHandle; }
    void Close();

private:
    CompilerHost& FHost;
    int32_t FHandle;
    int FUncaught;
};

// Serves the preprocessor from the host and counts what it read.
class HostFiles : public PpHost {
public:
    HostFiles(CompilerHost& Host, Reporter& Reporter) : FHost(Host), FReporter(Reporter) {}

    bool ReadFile(const std::string& Name, std::string& Contents) override;
    void Report(const PpDiagnostic& Diagnostic) override;
    bool ShouldStop() override { return FStopped; }

    // The host answered a progress report with -1.
    bool Stopped() const { return FStopped; }
    // Marks the compile as stopped when the host answers -1.
    bool ReportProgress(int32_t Kind, const char* FileName, int32_t Lines, int32_t Position);
    int32_t LinesRead() const { return FLines; }
    // The number of the last line of a file read, 0 for a file not read.
    int32_t LastLineOf(const std::string& Name) const;

private:
    CompilerHost& FHost;
    Reporter& FReporter;
    bool FStopped = false;
    int32_t FLines = 0;
    std::unordered_map<std::string, int32_t> FLastLines;
};

// Writes Module as ObjectName; reports and returns false when the file cannot
// be created or written.
bool WriteObjectFile(CompilerHost& Host, Reporter& Reporter, const std::string& ObjectName,
                     const ObjectModule& Module);

} // namespace stage
