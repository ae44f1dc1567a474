// The managed precompiled header of a run: where its header and file are,
// when it is rebuilt, and the back end's file-open hooks that keep its file
// open for the run.
#include "Utils.h"
#include "host/Bcc32CompilerInterface.h"
#include "host/CompilerCallbacks.h"
#include "patch/Hooking.h"
#include "session/Bcc32Compiler.h"
#include "session/FileAccess.h"
#include "session/TextSink.h"

namespace {

// How long a run waits for another process's rebuild of the same file before
// it goes on regardless: a holder that died frees the lock at once, so only
// one that hangs is waited for this long.
constexpr uint32_t PchLockWaitMs = 300000;

// Nothing of that name exists: not a file, not a folder.
bool IsFreeName(const std::string& Name) {
    return GetFileAttributesA(Name.c_str()) == INVALID_FILE_ATTRIBUTES &&
           GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Renames a rebuilt output into place; one that was not written aside (the
// back end could not write the file, and warned) is left alone.
bool PutInPlace(const std::string& Name, const std::string& Suffix) {
    if (MoveFileExA((Name + Suffix).c_str(), Name.c_str(), MOVEFILE_REPLACE_EXISTING) ||
        GetLastError() == ERROR_FILE_NOT_FOUND)
        return true;
    ReportCannotCreate(Name, GetLastError());
    return false;
}

} // namespace

void TPCHOptions::SwitchOff() {
    // The sources need not include the header themselves.
    if (!PchHeader.empty())
        DroppedHeader = HeaderPath;
    PchHeader.clear();
    PchFile.clear();
    HeaderPath.clear();
    HOption.clear();
    VirtualSource.clear();
    PchPrefix.clear();
    HeaderExists = false;
    HeaderDate = -1;
    HeaderWriteTime = 0;
}

void TCompiler::ResolvePchHeader(TCompilerArgs& Args) {
    if (Args.PchHeader.empty())
        return;
    if (Args.PchOutput.empty()) {
        // Beside the objects: the object folder, else the -o object's folder,
        // else the current one.
        std::string folder = FObjectDir.empty() ? ExtractFilePath(Args.OutputName)
                                                : ExcludeTrailingBackslashes(FObjectDir) + "\\";
        Args.PchOutput = folder + ExtractFileName(Args.PchHeader) + ".pch";
    }
    Args.FoundHeader = Args.PchHeader;
    if (IsExistingFile(Args.FoundHeader))
        return;
    for (const std::string& folder : FIncludePaths) {
        std::string candidate = folder + "\\" + Args.PchHeader;
        if (IsExistingFile(candidate)) {
            Args.FoundHeader = candidate;
            return;
        }
    }
    // Found nowhere: the run goes on without a precompiled header.
    Args.PchHeader.clear();
}

void TCompiler::TransferPchOptions(const TCompilerArgs& Args) {
    TPCHOptions& pch = *FPchOptions;
    pch.PchHeader = ExpandOptionalPath(FCurrentDir, Args.PchHeader);
    pch.PchFile = ExpandOptionalPath(FCurrentDir, Args.PchOutput);
    pch.HeaderPath = ExpandOptionalPath(FCurrentDir, Args.FoundHeader);
    pch.VirtualSource = pch.HeaderPath + ".cpp";
    pch.HOption = Args.HOption;
    pch.DroppedHeader.clear();
    pch.HeaderExists =
        !pch.PchHeader.empty() && !pch.HeaderPath.empty() && IsExistingFile(pch.HeaderPath);
    const TFileStamp header = pch.HeaderExists ? FileAccess().Stamp(pch.HeaderPath) : TFileStamp();
    pch.HeaderDate = header.Date;
    pch.HeaderWriteTime = header.WriteTime;
    if (!pch.PchHeader.empty())
        pch.PchPrefix = "-H=\"" + pch.PchFile + "\" -Hu ";
    else if (!pch.HOption.empty())
        pch.PchPrefix = "-H=\"" + pch.HOption + "\" ";
    else
        pch.PchPrefix.clear();
}

void TCompiler::UpdatePchImportHooks() {
    if (!FImportHooks)
        return;
    if (FPchOptions->PchFile.empty()) {
        FImportHooks->Clear();
        return;
    }
    // The back end opens and closes the file through its own imports; a hook
    // that cannot go in leaves it opening the file each time, nothing worse.
    void* backEnd = CompilerLibrary.BackEndModule;
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    FImportHooks->InstallImportHook(backEnd, kernel32, "kernel32.dll", "CreateFileA",
                                    FunctionAddress(&HookedCreateFile));
    FImportHooks->InstallImportHook(backEnd, kernel32, "kernel32.dll", "CloseHandle",
                                    FunctionAddress(&HookedCloseHandle));
}

bool TCompiler::LockPch() {
    const std::string& file = FPchOptions->PchFile;
    auto stop = [this] {
        CheckAbort();
        return FAborted.load();
    };
    switch (FPchLock.Acquire(FileLockName(file), PchLockWaitMs, stop)) {
    case TNamedLock::TState::Stopped:
        return false;
    case TNamedLock::TState::Failed:
        // Without the lock the run works as a lone one would.
        Err().WriteLine("Warning W0000: Cannot lock precompiled header file " + file + " (" +
                        SystemErrorText(FPchLock.Error()) + ")");
        Err().Flush();
        return true;
    default:
        return true;
    }
}

bool TCompiler::PreparePch() {
    TPCHOptions& pch = *FPchOptions;
    // Another process rebuilding the same file has it up to date once it
    // lets go.
    if (!LockPch())
        return false;
    std::string pchObj = ChangeFileExt(pch.PchFile, ".obj");
    bool rebuild =
        !IsExistingFile(pch.PchFile) || !IsExistingFile(pchObj) || !IsObjectUpToDate(pchObj);
    if (!rebuild) {
        FPchLock.Release();
        return false;
    }
    ++FCounters.PchRebuilds;
    // A file that cannot be deleted stays; the compile of the generated source
    // then reports what it cannot write. The object goes too, so that
    // -automake cannot skip the source that writes the file.
    DeleteFileA(pch.PchFile.c_str());
    DeleteFileA(ChangeFileExt(pch.PchFile, ".#00").c_str());
    DeleteFileA(pchObj.c_str());
    // Written aside only where the name is free, so that what cannot be
    // written is reported as before.
    pch.AsideSuffix = ".~" + std::to_string(GetCurrentProcessId());
    pch.AsideFile = IsFreeName(pch.PchFile) ? pch.PchFile : "";
    pch.AsideObject = IsFreeName(pchObj) ? pchObj : "";
    if (!IsFileListed(pch.VirtualSource)) {
        TCompilerFile* file = AddFile(pch.VirtualSource, pchObj, 0);
        file->Args = FCompilerArgs + " -H=\"" + pch.PchFile + "\" -o\"" + pchObj + "\"";
    }
    return true;
}

bool TCompiler::FinishPchRebuild(bool Compiled) {
    TPCHOptions& pch = *FPchOptions;
    const std::string file = pch.AsideFile, object = pch.AsideObject, suffix = pch.AsideSuffix;
    pch.AsideFile.clear();
    pch.AsideObject.clear();
    pch.AsideSuffix.clear();
    // The file first: an object in place says that its file is too.
    bool placed = Compiled && (file.empty() || PutInPlace(file, suffix));
    if (!placed && !file.empty())
        DeleteFileA((file + suffix).c_str());
    if (placed && !object.empty())
        placed = PutInPlace(object, suffix);
    FPchLock.Release();
    return placed;
}

int32_t TCompiler::VirtualFileDate(const std::string& FileName) const {
    if (FCompiling && !FPchOptions->VirtualSource.empty() && FileName == FPchOptions->VirtualSource)
        return FPchOptions->HeaderDate;
    return 0;
}
