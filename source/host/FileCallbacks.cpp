// The library's file access: opens for reading and dates as the session's
// file access answers them, buffered output, reads with line counting, seeks
// and sizes.
#include "host/CompilerCallbacks.h"

#include "Utils.h"
#include "host/AssemblerStep.h"
#include "session/Bcc32Compiler.h"
#include "session/FileAccess.h"
#include "streams/FileStreams.h"

namespace {

constexpr int32_t Failed = -1;

int32_t Opened(std::string FileName, TStream* Stream, HANDLE Handle) {
    return static_cast<int32_t>(HandleOf(new TOpenFile(std::move(FileName), true, Stream, Handle)));
}

bool IsCurrentObject(const TCompiler& Session, const std::string& FileName) {
    return Session.FRecordsAtClose && Session.FCurrent &&
           SameTextAnsi(FileName, Session.FCurrent->ObjName);
}

// The object's option records go out behind its last bytes, still in the
// stream's buffer, instead of through a second open after the compile. The
// stream cannot seek back, so its position is the end of the object.
void WriteRecordsAtClose(TCompiler& Session, TOpenFile& Object) {
    try {
        Session.WriteOptionRecords(*Object.Stream);
        Session.FOptionRecordsWritten = true;
    } catch (const EStreamError&) {
        // Left to the reopen after the compile; the flush reports the fault.
    }
}

} // namespace

bool CloseOpenFile(TOpenFile* File) {
    // The last block of an output goes out here; a failure would otherwise
    // leave a truncated file unreported.
    auto* output = File->IsOutput ? dynamic_cast<TBufferedWriteStream*>(File->Stream) : nullptr;
    bool written = !output || output->Finish();
    HANDLE handle = File->Handle;
    delete File;
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    return written;
}

void AbandonFilesOpenedSince(uint64_t Serial) {
    for (TOpenFile* file : FilesOpenedSince(Serial)) {
        const bool output = file->IsOutput;
        const std::string name = file->PathOnDisk();
        if (auto* buffered = dynamic_cast<TBufferedWriteStream*>(file->Stream))
            buffered->Discard();
        HANDLE handle = file->Handle;
        delete file;
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (output)
            DeleteFileA(name.c_str());
    }
}

bool IsAssemblerOutput(const TCompiler& Session, const TOpenFile& File) {
    return Session.FCompiling && File.IsOutput && !Session.FAsmOnly && Session.FCurrent &&
           !SameTextAnsi(File.FileName, Session.FCurrent->ObjName) &&
           HasFileExt(File.FileName, ".asm");
}

int32_t FERRULE_CALLBACK OnOpenRead(const char* FileName) {
    std::string name = FileName ? FileName : "";
    const TFileAccess::TOpening opened = CurrentCompiler->FileAccess().OpenRead(name);
    return opened.Stream ? Opened(std::move(name), opened.Stream, opened.Handle) : Failed;
}

int32_t FERRULE_CALLBACK OnOpenWrite(const char* FileName) {
    std::string name = FileName ? FileName : "";
    TCompiler& session = *CurrentCompiler;
    std::string path = session.OutputOnDisk(name);
    // An existing file is opened as it is and cut to its new length when it
    // is closed (TBufferedWriteStream): same bytes as a file created anew.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        ReportCannotCreate(name, GetLastError());
        return Failed;
    }
    // Written anew: whatever records an earlier close gave it are gone.
    if (IsCurrentObject(session, name))
        session.FOptionRecordsWritten = false;
    const bool aside = path != name;
    auto* file =
        new TOpenFile(std::move(name), true, new TBufferedWriteStream(handle, true), handle);
    file->IsOutput = true;
    if (aside)
        file->OutputPath = std::move(path);
    ++session.FCounters.OutputFiles;
    return static_cast<int32_t>(HandleOf(file));
}

void FERRULE_CALLBACK OnClose(uint32_t Handle) {
    TOpenFile* file = OpenFileOf(Handle);
    if (!file)
        return;
    if (IsAssemblerOutput(*CurrentCompiler, *file)) {
        AssembleOutput(file);
        return;
    }
    if (file->IsOutput && IsCurrentObject(*CurrentCompiler, file->FileName)) {
        WriteRecordsAtClose(*CurrentCompiler, *file);
        // The compile cache keeps the object from these bytes rather than
        // reading the file back.
        TFileAccess& files = CurrentCompiler->FileAccess();
        std::string bytes;
        auto* buffered = dynamic_cast<TBufferedWriteStream*>(file->Stream);
        if (files.Recording() && buffered && buffered->Whole(bytes))
            files.RecordObject(file->FileName, std::move(bytes));
    }
    if (!CloseOpenFile(file))
        ReportDriverError("Cannot write to file");
}

int32_t FERRULE_CALLBACK OnSeek(uint32_t Origin, int32_t Offset, uint32_t Handle) {
    TOpenFile* file = OpenFileOf(Handle);
    if (!file)
        return 0;
    return static_cast<int32_t>(file->Stream->Seek(static_cast<int64_t>(Offset),
                                                   static_cast<TSeekOrigin>(Origin & 0xFFFF)));
}

int32_t FERRULE_CALLBACK OnRead(uint32_t Count, void* Buffer, uint32_t Handle) {
    TCompiler& session = *CurrentCompiler;
    if (session.FAborted)
        throw EOperationAborted();
    TOpenFile* file = OpenFileOf(Handle);
    if (!file)
        return 0;
    int32_t n = file->Stream->Read(Buffer, static_cast<int32_t>(Count));
    if (n <= 0)
        return n;
    (file->Handle != INVALID_HANDLE_VALUE ? session.FCounters.BytesFromDisk
                                          : session.FCounters.BytesFromMemory) += n;
    if (!session.FCompiling)
        return n;
    // Counted whether or not anything shows progress, so that the summary's
    // lines are those of every byte read, with or without -verbose.
    const uint32_t lineFeeds = CountLineFeeds(Buffer, static_cast<uint32_t>(n));
    session.FCounters.LinesRead += lineFeeds;
    session.FCurrentLines += static_cast<int32_t>(lineFeeds);
    file->LinesRead += lineFeeds;
    // At the end of the file, and otherwise every 20000 line feeds.
    if (session.FVerbose &&
        (static_cast<uint32_t>(n) != Count || file->LinesRead > file->LinesReported + 20000)) {
        file->LinesReported = file->LinesRead;
        session.ReportProgress(file->FileName, session.FCurrentLines, session.FTotalLines);
    }
    return n;
}

int32_t FERRULE_CALLBACK OnWrite(uint32_t Count, const void* Buffer, uint32_t Handle) {
    TOpenFile* file = OpenFileOf(Handle);
    if (!file)
        return 0;
    int32_t n = file->Stream->Write(Buffer, static_cast<int32_t>(Count));
    TRunCounters& counters = CurrentCompiler->FCounters;
    ++counters.OutputWrites;
    counters.OutputBytes += n;
    // A request for no bytes writes nothing and has not failed.
    if (n == 0 && Count > 0)
        ReportDriverError("Cannot write to file");
    return n;
}

int32_t FERRULE_CALLBACK OnFileDate(const char* FileName) {
    return CurrentCompiler->FileAccess().Date(FileName ? FileName : "");
}

int32_t FERRULE_CALLBACK OnFileInfo(int32_t* Size, int32_t* Date, uint32_t Handle) {
    TOpenFile* file = OpenFileOf(Handle);
    if (!file)
        return Failed;
    FILETIME written;
    int32_t date = Failed;
    if (file->Handle != INVALID_HANDLE_VALUE &&
        GetFileTime(file->Handle, nullptr, nullptr, &written))
        date = DosFileStamp(written);
    int32_t size = static_cast<int32_t>(file->Stream->Size());
    if (Date)
        *Date = date;
    if (Size)
        *Size = size;
    return size >= 2 ? 0 : Failed;
}
