/*
 * Reads whole files through the host for the preprocessor and counts their lines. Each chunk is
 * followed by a progress report; once the host answers one with -1, FStopped stays set, the
 * reporter is silenced and ShouldStop tells the preprocessor. Header stops are passed on once
 * precompiled headers are attached.
 */
#include "SourceFiles.h"

#include "HostHandle.h"
#include "RuntimeBytes.h"

#include <algorithm>

namespace stage {
namespace {

constexpr char Utf8Bom[] = "\xEF\xBB\xBF";

} // namespace

bool HostFiles::ReportProgress(int32_t Kind, const char* FileName, int32_t Lines,
                               int32_t Position) {
    if (FHost.Progress(Kind, FileName, Lines, Position) == -1) {
        FStopped = true;
        FReporter.Silence();
    }
    return !FStopped;
}

bool HostFiles::ReadFile(const std::string& Name, std::string& Contents) {
    HostHandle file(FHost, FHost.OpenRead(Name.c_str()));
    if (file.Get() == -1)
        return false;
    Contents.clear();
    int32_t date = -1, size = 0;
    if (FHost.FileInfo(file.Get(), date, size) == 0 && size > 0)
        Contents.reserve(size_t(size) + ChunkSize);
    int32_t fileLines = 0;
    for (;;) {
        // A negative result counts as 0 and thus ends the file. 70000 bytes take three full-sized
        // requests, the last giving 4464; 65536 bytes need a third one that returns nothing.
        int32_t got =
            std::clamp(FHost.Read(file.Get(), FChunk.data(), ChunkSize), int32_t(0), ChunkSize);
        size_t used = Contents.size();
        Contents.resize(used + size_t(got));
        CopyBytes(&Contents[used], FChunk.data(), size_t(got));
        int32_t lines = int32_t(std::count(Contents.begin() + used, Contents.end(), '\n'));
        fileLines += lines;
        FLines += lines;
        // The report comes first so that the last, short chunk is reported too.
        if (!ReportProgress(1, Name.c_str(), FLines, fileLines) || got < ChunkSize)
            break;
    }
    file.Close();
    // "a\nb" holds one line end but two lines, hence the extra one.
    bool openLastLine = !Contents.empty() && Contents.back() != '\n';
    FLastLines[Name] = fileLines + (openLastLine ? 1 : 0);
    if (Contents.compare(0, 3, Utf8Bom) == 0) {
        // Source and destination overlap, which CopyBytes does not allow.
        MoveBytes(&Contents[0], &Contents[3], Contents.size() - 3);
        Contents.resize(Contents.size() - 3);
    }
    return true;
}

int32_t HostFiles::LastLineOf(const std::string& Name) const {
    auto it = FLastLines.find(Name);
    return it == FLastLines.end() ? 0 : it->second;
}

void HostFiles::HeaderStop(const PpHeaderStop& Stop) {
    if (FPch)
        FPch->HeaderStop(Stop, *FPreprocessor);
}

void HostFiles::ResumeAtHeaderStop(const PpHeaderStop& Stop) {
    if (FPch)
        FPch->ResumeAtHeaderStop(Stop, *FPreprocessor);
}

void HostFiles::Report(const PpDiagnostic& Diagnostic) {
    FReporter.Report(MessageKind(Diagnostic.Kind), Diagnostic.Id, Diagnostic.Text, Diagnostic.File,
                     Diagnostic.Line, Diagnostic.Chain);
}

} // namespace stage
