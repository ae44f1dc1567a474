/* Calls three kernel32 functions through its import table, as the back end
   does; the tests redirect those imports and watch the calls arrive. */
#include <windows.h>

__declspec(dllexport) HANDLE ModuleCreateFile(const char* Name) {
    return CreateFileA(Name, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

__declspec(dllexport) BOOL ModuleCloseHandle(HANDLE Handle) {
    return CloseHandle(Handle);
}

__declspec(dllexport) DWORD ModuleTickCount(void) {
    return GetTickCount();
}
