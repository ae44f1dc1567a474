/*
 * Saves the preprocessor's state at a header stop to a file, or loads such a file and restores the
 * state from it. Which of the two happens is fixed by FUseOnly, so one object either writes or
 * reads. Both paths go through the same serialized form, and failures end as warnings from the
 * reporter rather than as errors, so the caller sees no result.
 */
#include "PrecompiledHeaders.h"

#include "PrecompiledHeader.h"
#include "RuntimeBytes.h"

#include <windows.h>

namespace stage {
namespace {

constexpr DWORD ReadPiece = 65536;

// Exclusive, as a compiler opens its own files; while the driver keeps the
// file open for its run, its hook hands back that handle, rewound.
bool ReadWholeFile(const std::string& Name, std::string& Bytes) {
    HANDLE file = CreateFileA(Name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    Bytes.clear();
    bool ok = true;
    // Each pass grows the buffer by one piece and trims it to what arrived; only a read of zero
    // bytes ends the file. 70000 bytes take reads of 65536, 4464 and 0.
    for (;;) {
        size_t used = Bytes.size();
        Bytes.resize(used + ReadPiece);
        DWORD got = 0;
        ok = ReadFile(file, &Bytes[used], ReadPiece, &got, nullptr) != 0;
        Bytes.resize(used + (ok ? got : 0));
        if (!ok || got == 0)
            break;
    }
    CloseHandle(file);
    return ok;
}

bool WriteWholeFile(const std::string& Name, const std::string& Bytes) {
    HANDLE file = CreateFileA(Name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(file, Bytes.data(), DWORD(Bytes.size()), &written, nullptr) &&
              written == Bytes.size();
    // CloseHandle stands first so that the handle is closed even when the write failed; a failed
    // close also counts as failure.
    return CloseHandle(file) && ok;
}

} // namespace

PrecompiledHeaders::PrecompiledHeaders(CompilerHost& Host, Reporter& Reporter, std::string File,
                                       bool UseOnly, std::string Settings)
    : FHost(Host), FReporter(Reporter), FFile(std::move(File)), FUseOnly(UseOnly),
      FSettings(std::move(Settings)) {
}

void PrecompiledHeaders::Warn(const BackEndMessage& Message, const std::string& Argument,
                              const PpHeaderStop& Stop) {
    FReporter.Report(Message, Argument, Stop.File, Stop.Line);
}

void PrecompiledHeaders::HeaderStop(const PpHeaderStop& Stop, const Preprocessor& Preprocessor) {
    // A state taken after errors would carry them into every compile that
    // uses it.
    if (FUseOnly || FWritten || !Stop.InSource || FReporter.Failed())
        return;
    // Set before the attempt, so a file that cannot be created is warned about once and not tried
    // again at a later stop.
    FWritten = true;
    PchContents contents;
    contents.Settings = FSettings;
    contents.Head = Stop.Head;
    const auto& files = Preprocessor.FilesRead();
    // Index 0 is the source itself, which is checked through Head instead of a date.
    for (size_t i = 1; i < files.size(); ++i)
        contents.Headers.push_back({files[i], FHost.FileDate(files[i].c_str())});
    contents.State = Preprocessor.SaveMacros();
    if (!WriteWholeFile(FFile, SerializePch(contents)))
        Warn(Messages::PchCannotCreate, FFile, Stop);
}

void PrecompiledHeaders::ResumeAtHeaderStop(const PpHeaderStop& Stop, Preprocessor& Preprocessor) {
    if (!FUseOnly)
        return;
    std::string bytes;
    if (!ReadWholeFile(FFile, bytes))
        return Warn(Messages::PchCannotOpen, FFile, Stop);
    PchContents contents;
    if (!ParsePch(bytes, contents))
        return Warn(Messages::PchDamaged, FFile, Stop);
    // Both texts must match byte for byte: even the same include folders in another order are a
    // mismatch.
    if (!SameBytes(contents.Settings, FSettings, CompareSite::IndirectCall) ||
        !SameBytes(contents.Head, Stop.Head, CompareSite::IndirectCall))
        return Warn(Messages::PchMismatch, FFile, Stop);
    // Any difference in date refuses the file, an older header as much as a newer one; the first
    // such header is the one named.
    for (const auto& header : contents.Headers)
        if (FHost.FileDate(header.File.c_str()) != header.DosDateTime)
            return Warn(Messages::PchOutOfDate, header.File, Stop);
    // Restoring comes last, so that a file refused by the checks above leaves the preprocessor
    // untouched.
    if (!Preprocessor.RestoreMacros(contents.State))
        Warn(Messages::PchDamaged, FFile, Stop);
}

} // namespace stage
