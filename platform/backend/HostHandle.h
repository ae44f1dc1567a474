// A file the back end holds open through the host.
#pragma once

#include "CompilerHost.h"

#include <exception>

namespace stage {

// A host handle that is closed on the normal path. While an exception from a
// host call unwinds, the host is not called again: its handles end with the
// run it is aborting.
class HostHandle {
public:
    HostHandle(CompilerHost& Host, int32_t Handle)
        : FHost(Host), FHandle(Handle), FUncaught(std::uncaught_exceptions()) {}
    HostHandle(const HostHandle&) = delete;
    HostHandle& operator=(const HostHandle&) = delete;
    ~HostHandle() noexcept(false);

    int32_t Get() const { return FHandle; }
    void Close();

private:
    CompilerHost& FHost;
    int32_t FHandle;
    int FUncaught;
};

} // namespace stage
