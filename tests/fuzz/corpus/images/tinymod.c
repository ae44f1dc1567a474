/*
 * A DLL whose export returns 0 if an existing file opens for reading, else the system error.
 */
#include <windows.h>
__declspec(dllexport) int Touch(const char* Name) {
    HANDLE h = CreateFileA(Name, GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(h);
    return 0;
}
/* Returning FALSE on process attach would fail the load. */
BOOL WINAPI DllMainCRTStartup(HINSTANCE a, DWORD b, LPVOID c) { return TRUE; }
