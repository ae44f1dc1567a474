// Work on object files: the automake check, the option records appended to
// objects, and building a library through the compiler library's librarian.
#include <stdexcept>

#include "FunctionCast.h"
#include "Utils.h"
#include "host/Bcc32CompilerInterface.h"
#include "host/LibraryGuard.h"
#include "omf/OmfReader.h"
#include "session/Bcc32Compiler.h"
#include "session/FileAccess.h"
#include "streams/FileStreams.h"
#include "trace/Trace.h"

namespace {

// The librarian entry behind the program's import of MakeLibrary; null when
// none is registered.
TMakeLibrary MakeLibraryEntry() {
    const TCompilerImports* imports = GetCompilerImports();
    return FunctionCast<TMakeLibrary>(imports ? ResolveImportReference(imports->MakeLibrary)
                                              : nullptr);
}

// Read and write access, others may read but not write; null when the file
// cannot be opened.
HANDLE OpenForAppending(const std::string& FileName) {
    HANDLE handle = CreateFileA(FileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

} // namespace

bool QuoteFileName(const std::string& Name, std::string& Quoted) {
    for (char c : Name)
        if (c == '"' || static_cast<unsigned char>(c) < 32)
            return false;
    Quoted = "\"" + Name + "\"";
    return true;
}

std::string LibraryCommand(const std::string& LibFile, const TStringList& ObjectFiles) {
    std::string command, quoted;
    auto append = [&](const std::string& Separator, const std::string& Name) {
        // The librarian's syntax has no escape: such a name would add or
        // change entries of the command.
        if (!QuoteFileName(Name, quoted))
            throw std::runtime_error("Invalid file name for the librarian: " + Name);
        command += Separator + quoted;
    };
    append("", LibFile);
    for (const std::string& object : ObjectFiles)
        append(" +", object);
    return command;
}

std::string TCompiler::ExpectedOptionText() const {
    // FCheckOptions begins with its own blank when it is not empty.
    return TrimControl(FDependencyOptions + FCheckOptions);
}

bool TCompiler::IsObjectUpToDate(const std::string& ObjName) {
    // The run's cached dates, so that every object sees the same file times
    // and the generated precompiled-header source its header's date.
    auto dates = [this](const std::string& FileName) { return FileAccess().Stamp(FileName); };
    return !IsObjectStale(ObjName, ExpectedOptionText(), dates);
}

void TCompiler::WriteOptionRecords(TStream& Stream) {
    int64_t start = Stream.Seek(0, soCurrent);
    if (start < 0)
        throw EStreamError("Cannot write to file");
    std::string records = BuildOptionRecords(ExpectedOptionText(), start);
    int32_t size = static_cast<int32_t>(records.size());
    if (Stream.Write(records.data(), size) != size)
        throw EStreamError("Cannot write to file");
}

void TCompiler::AppendOptionRecords(const std::string& ObjName) {
    if (!IsExistingFile(ObjName))
        return;
    HANDLE handle = OpenForAppending(ObjName);
    if (!handle)
        throw EFileOpenError(ObjName);
    struct TCloser {
        HANDLE Handle;
        ~TCloser() { CloseHandle(Handle); }
    } closer{handle};
    THandleStream stream(handle);
    // The assembler step has given its object the records already.
    if (FindOptionTrailer(stream) >= 0)
        return;
    stream.Seek(0, soEnd);
    WriteOptionRecords(stream);
}

bool TCompiler::BuildLibrary(const std::string& LibFile, bool KeepBackup) {
    TTraceSpan span(FTrace, "library build", LibFile);
    std::string command = LibraryCommand(LibFile, FObjectFiles);
    bool built = true;
    if (FBindCompiler) {
        TMakeLibrary makeLibrary = MakeLibraryEntry();
        int32_t answer = -1;
        if (makeLibrary)
            CallLibrary([&] { answer = makeLibrary(command.c_str()); });
        built = answer == 0;
    }
    if (!KeepBackup)
        DeleteFileA(ChangeFileExt(LibFile, ".BAK").c_str());
    return built;
}
