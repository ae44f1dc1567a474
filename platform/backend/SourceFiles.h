// The back end's reading: whole files read through the host in chunks and
// served to the preprocessor.
#pragma once

#include "CompilerHost.h"
#include "PrecompiledHeaders.h"
#include "Preprocessor.h"
#include "Reporter.h"

#include <unordered_map>
#include <vector>

namespace stage {

// Serves the preprocessor from the host and counts what it read.
class HostFiles : public PpHost {
public:
    HostFiles(CompilerHost& Host, Reporter& Reporter) : FHost(Host), FReporter(Reporter) {}

    bool ReadFile(const std::string& Name, std::string& Contents) override;
    void Report(const PpDiagnostic& Diagnostic) override;
    bool ShouldStop() override { return FStopped; }
    void HeaderStop(const PpHeaderStop& Stop) override;
    void ResumeAtHeaderStop(const PpHeaderStop& Stop) override;

    // Hands the preprocessor's "#pragma hdrstop" lines to Pch.
    void AttachPrecompiledHeaders(PrecompiledHeaders& Pch, Preprocessor& Preprocessor) {
        FPch = &Pch;
        FPreprocessor = &Preprocessor;
    }

    // The host answered a progress report with -1.
    bool Stopped() const { return FStopped; }
    // Marks the compile as stopped when the host answers -1.
    bool ReportProgress(int32_t Kind, const char* FileName, int32_t Lines, int32_t Position);
    int32_t LinesRead() const { return FLines; }
    // The number of the last line of a file read, 0 for a file not read.
    int32_t LastLineOf(const std::string& Name) const;

    // Files are read in pieces of this size until a read returns less.
    static constexpr int32_t ChunkSize = 32768;

private:
    CompilerHost& FHost;
    Reporter& FReporter;
    std::vector<char> FChunk = std::vector<char>(ChunkSize);
    PrecompiledHeaders* FPch = nullptr;
    Preprocessor* FPreprocessor = nullptr;
    bool FStopped = false;
    int32_t FLines = 0;
    std::unordered_map<std::string, int32_t> FLastLines;
};

} // namespace stage
