/*
 * Closes a host file handle at most once: the handle is marked closed before the call, so a
 * throwing host is not asked again.
 */
#include "HostHandle.h"

namespace stage {

HostHandle::~HostHandle() noexcept(false) {
    if (FHandle != -1 && std::uncaught_exceptions() == FUncaught)
        Close();
}

void HostHandle::Close() {
    int32_t handle = FHandle;
    FHandle = -1;
    if (handle != -1)
        FHost.Close(handle);
}

} // namespace stage
