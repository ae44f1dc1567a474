/*
 * Opens or creates named shared memory and records each mapped view with its handle and name in
 * one process-wide list. OpenSharedMemory adds to that list and uses it to refuse a name that is
 * already open; CloseSharedMemory finds the entry again by its address. Whatever is still listed
 * at shutdown is released by the registry's destructor. The list has no locking of its own.
 */
#include "SharedMMFMem.h"

#include <windows.h>

#include <list>

#include "Utils.h"

namespace {

// One region opened through this module.
struct TMMFHandleList {
    void* Address;
    HANDLE Handle;
    std::string Name;
};

// Unmaps every region left open when the module shuts down, also after an
// early exit such as the help screen's.
class TSharedMemoryRegistry {
public:
    ~TSharedMemoryRegistry() { CloseAll(); }

    std::list<TMMFHandleList> Nodes;

    void CloseAll() {
        for (TMMFHandleList& node : Nodes)
            Release(node);
        // Emptying the list keeps a later call, such as the destructor's, from releasing the
        // regions twice.
        Nodes.clear();
    }

    static void Release(TMMFHandleList& Node) {
        UnmapViewOfFile(Node.Address);
        CloseHandle(Node.Handle);
    }
};

// The registry is created on first use, so it is ready however early a caller needs it.
TSharedMemoryRegistry& Registry() {
    static TSharedMemoryRegistry registry;
    return registry;
}

[[noreturn]] void RaiseSystemError(DWORD Error) {
    throw std::runtime_error(SystemErrorText(Error));
}

} // namespace

bool IsLegacyWindows() {
    // The top bit marks Windows 9x, and the low byte is the major version.
    DWORD version = GetVersion();
    bool win9x = (version & 0x80000000u) != 0;
    return win9x || (version & 0xFF) < 5;
}

int OpenSharedMemory(void*& Address, const std::string& Name, uint32_t Size, uint32_t Access) {
    Address = nullptr;
    int result = 0;
    bool legacy = IsLegacyWindows();
    if (legacy && (Name.empty() || Name.find('\\') != std::string::npos))
        throw ESharedMemError("Invalid MMF name \"" + Name + "\"");
    for (const TMMFHandleList& node : Registry().Nodes)
        if (node.Name == Name)
            throw ESharedMemError("Shared MMF name \"" + Name + "\" already opened.");

    HANDLE handle = OpenFileMappingA(Access, FALSE, Name.c_str());
    if (handle)
        result = SharedMemoryExisted;
    else {
        if (Size == 0)
            return 0;
        DWORD protection = legacy && Access == FILE_MAP_COPY ? PAGE_WRITECOPY : PAGE_READWRITE;
        handle =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, protection, 0, Size, Name.c_str());
        // Read at once, because a successful creation also reports here whether the region already
        // existed, as when another process made it after the open attempt above.
        DWORD error = GetLastError();
        if (!handle)
            RaiseSystemError(error);
        if (error == ERROR_ALREADY_EXISTS)
            result = SharedMemoryExisted;
    }
    // A Size of 0 maps the whole region, which MapSharedMemory relies on.
    void* view = MapViewOfFile(handle, Access, 0, 0, Size);
    if (!view) {
        // Saved before CloseHandle, which may change the last error.
        DWORD error = GetLastError();
        CloseHandle(handle);
        RaiseSystemError(error);
    }
    Registry().Nodes.push_back({view, handle, Name});
    Address = view;
    return result;
}

void* MapSharedMemory(const std::string& Name, uint32_t Access) {
    void* address = nullptr;
    OpenSharedMemory(address, Name, 0, Access);
    return address;
}

bool CloseSharedMemory(void*& Address) {
    if (!Address)
        return true;
    auto& nodes = Registry().Nodes;
    for (auto node = nodes.begin(); node != nodes.end(); ++node)
        if (node->Address == Address) {
            TSharedMemoryRegistry::Release(*node);
            nodes.erase(node);
            Address = nullptr;
            return true;
        }
    return false;
}

void CloseAllSharedMemory() {
    Registry().CloseAll();
}
