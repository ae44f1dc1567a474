// Replacements of the back end's CreateFileA and CloseHandle that keep the
// precompiled-header file open for the whole run. The session installs them
// in the back end's import table while a precompiled-header file is set.
#include "host/CompilerCallbacks.h"

#include "session/Bcc32Compiler.h"

HANDLE WINAPI HookedCreateFile(LPCSTR FileName, DWORD DesiredAccess, DWORD ShareMode,
                               LPSECURITY_ATTRIBUTES Security, DWORD Disposition, DWORD Flags,
                               HANDLE Template) {
    TCompiler* rebuilding = CurrentCompiler;
    // The file being rebuilt is written, and read back, under its name aside.
    if (rebuilding && FileName && !rebuilding->FPchOptions->AsideFile.empty() &&
        rebuilding->FPchOptions->AsideFile == FileName)
        return CreateFileA((FileName + rebuilding->FPchOptions->AsideSuffix).c_str(), DesiredAccess,
                           ShareMode, Security, Disposition, Flags, Template);
    TCompiler* session = CurrentCompiler;
    if (!session || ShareMode != 0 || !session->FSharedPchActive || !(DesiredAccess & GENERIC_READ))
        return CreateFileA(FileName, DesiredAccess, ShareMode, Security, Disposition, Flags,
                           Template);
    ShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (!FileName || session->FPchOptions->PchFile != FileName)
        return CreateFileA(FileName, DesiredAccess, ShareMode, Security, Disposition, Flags,
                           Template);
    HANDLE& kept = session->FSharedPchHandle;
    if (!kept) {
        ++session->FCounters.PchFileOpens;
        // Kept whatever it is: a failed first open stays failed for the run.
        kept =
            CreateFileA(FileName, DesiredAccess, ShareMode, Security, Disposition, Flags, Template);
    } else {
        ++session->FCounters.PchFileReuses;
        SetFilePointer(kept, 0, nullptr, FILE_BEGIN);
    }
    return kept;
}

BOOL WINAPI HookedCloseHandle(HANDLE Handle) {
    TCompiler* session = CurrentCompiler;
    if (session && session->FSharedPchHandle && Handle == session->FSharedPchHandle)
        return TRUE;
    return CloseHandle(Handle);
}
