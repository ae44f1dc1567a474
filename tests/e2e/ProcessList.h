// The processes of the machine, for tests that a run left none behind.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <string>
#include <vector>

namespace ferrule::test {

// The running processes of the program file Path (any letter case).
inline std::vector<DWORD> ProcessesRunning(const std::string& Path) {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        char image[MAX_PATH];
        DWORD length = sizeof image;
        if (QueryFullProcessImageNameA(process, 0, image, &length) &&
            lstrcmpiA(image, Path.c_str()) == 0)
            found.push_back(entry.th32ProcessID);
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

} // namespace ferrule::test
