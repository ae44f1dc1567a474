#include "SourceFiles.h"

#include <algorithm>

namespace stage {
namespace {

// Files are read in pieces of this size until a read returns less.
constexpr int32_t ChunkSize = 32768;

constexpr char Utf8Bom[] = "\xEF\xBB\xBF";

class HostObjectSink : public RecordSink {
public:
    HostObjectSink(CompilerHost& Host, int32_t Handle) : FHost(Host), FHandle(Handle) {}

    void WriteRecord(const uint8_t* Data, size_t Size) override {
        if (FFailed)
            return;
        int32_t written = FHost.Write(FHandle, Data, int32_t(Size));
        FFailed = written != int32_t(Size);
        FWritten += written;
    }

    bool Failed() const { return FFailed; }
    int32_t Written() const { return FWritten; }

private:
    CompilerHost& FHost;
    int32_t FHandle;
    bool FFailed = false;
    int32_t FWritten = 0;
};

} // namespace

HostHandle::~HostHandle() noexcept(false) {
    if (FHandle != -1 && std::uncaught_exceptions() == FUncaught)
        Close();
}

void HostHandle::Close() {
    int32_t handle = FHandle;
    FHandle = -1;
    if (handle != -1)
        FHost.Close(handle);
}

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
        size_t used = Contents.size();
        Contents.resize(used + ChunkSize);
        int32_t got = std::max(FHost.Read(file.Get(), &Contents[used], ChunkSize), 0);
        Contents.resize(used + size_t(got));
        int32_t lines = int32_t(std::count(Contents.begin() + used, Contents.end(), '\n'));
        fileLines += lines;
        FLines += lines;
        if (!ReportProgress(1, Name.c_str(), FLines, fileLines) || got < ChunkSize)
            break;
    }
    file.Close();
    bool openLastLine = !Contents.empty() && Contents.back() != '\n';
    FLastLines[Name] = fileLines + (openLastLine ? 1 : 0);
    if (Contents.compare(0, 3, Utf8Bom) == 0)
        Contents.erase(0, 3);
    return true;
}

int32_t HostFiles::LastLineOf(const std::string& Name) const {
    auto it = FLastLines.find(Name);
    return it == FLastLines.end() ? 0 : it->second;
}

void HostFiles::Report(const PpDiagnostic& Diagnostic) {
    FReporter.Report(MessageKind(Diagnostic.Kind), Diagnostic.Id, Diagnostic.Text, Diagnostic.File,
                     Diagnostic.Line, Diagnostic.Chain);
}

bool WriteObjectFile(CompilerHost& Host, Reporter& Reporter, const std::string& ObjectName,
                     const ObjectModule& Module) {
    HostHandle file(Host, Host.OpenWrite(ObjectName.c_str()));
    if (file.Get() == -1) {
        Reporter.Report(Messages::CannotCreateObject, ObjectName);
        return false;
    }
    HostObjectSink sink(Host, file.Get());
    WriteObjectModule(Module, sink);
    // The position the host reports must be what was handed to it.
    bool complete = !sink.Failed() && Host.Seek(file.Get(), 0, 1) == sink.Written();
    file.Close();
    if (!complete)
        Reporter.Report(Messages::CannotWriteObject, ObjectName);
    return complete;
}

} // namespace stage
