// The managed precompiled header of a run: where its header and file are,
// when it is rebuilt, and the back end's file-open hooks that keep its file
// open for the run.
#include "host/Bcc32CompilerInterface.h"
#include "host/CompilerCallbacks.h"
#include "patch/Hooking.h"
#include "session/Bcc32Compiler.h"
#include "session/FileNames.h"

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
    pch.HeaderDate = pch.HeaderExists ? GetFileDate(pch.HeaderPath) : -1;
    if (!pch.PchHeader.empty())
        pch.PchPrefix = "-H=\"" + pch.PchFile + "\" -Hu ";
    else if (!pch.HOption.empty())
        pch.PchPrefix = "-H=\"" + pch.HOption + "\" ";
    else
        pch.PchPrefix.clear();
}

void TCompiler::UpdatePchImportHooks() {
    if (!ImportHooks)
        return;
    if (FPchOptions->PchFile.empty()) {
        ImportHooks->Clear();
        return;
    }
    // The back end opens and closes the file through its own imports; a hook
    // that cannot go in leaves it opening the file each time, nothing worse.
    void* backEnd = CompilerLibrary.BackEndModule;
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    ImportHooks->InstallImportHook(backEnd, kernel32, "kernel32.dll", "CreateFileA",
                                   FunctionAddress(&HookedCreateFile));
    ImportHooks->InstallImportHook(backEnd, kernel32, "kernel32.dll", "CloseHandle",
                                   FunctionAddress(&HookedCloseHandle));
}

bool TCompiler::PreparePch() {
    const TPCHOptions& pch = *FPchOptions;
    std::string pchObj = ChangeFileExt(pch.PchFile, ".obj");
    bool rebuild =
        !IsExistingFile(pch.PchFile) || !IsExistingFile(pchObj) || !IsObjectUpToDate(pchObj);
    if (!rebuild)
        return false;
    ++FCounters.PchRebuilds;
    // A file that cannot be deleted stays; the compile of the generated source
    // then reports what it cannot write. The object goes too, so that
    // -automake cannot skip the source that writes the file.
    DeleteFileA(pch.PchFile.c_str());
    DeleteFileA(ChangeFileExt(pch.PchFile, ".#00").c_str());
    DeleteFileA(pchObj.c_str());
    if (!IsFileListed(pch.VirtualSource)) {
        TCompilerFile* file = AddFile(pch.VirtualSource, pchObj, 0);
        file->Args = FCompilerArgs + " -H=\"" + pch.PchFile + "\" -o\"" + pchObj + "\"";
    }
    return true;
}

bool TCompiler::IsVirtualFile(const std::string& FileName) {
    return FCompiling && FPchOptions->HeaderExists && FileName == FPchOptions->VirtualSource;
}

int32_t TCompiler::VirtualFileDate(const std::string& FileName) {
    if (FCompiling && !FPchOptions->VirtualSource.empty() && FileName == FPchOptions->VirtualSource)
        return FPchOptions->HeaderDate;
    return 0;
}
