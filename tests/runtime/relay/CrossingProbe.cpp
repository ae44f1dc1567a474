// Throws from a callback through the relay DLL and reports where it landed.
//   crossing_probe            ordinary frames: the C++ run time unwinds them
//   crossing_probe foreign    a frame without unwind information: std::terminate
//   crossing_probe guarded    the same frame behind the driver's library guard
#include "CallbackRelay.h"
#include "host/LibraryGuard.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

static int __stdcall Throwing(int) {
    throw std::runtime_error("Operation aborted");
}

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    int unwound = 0;
    try {
        if (std::strcmp(mode, "foreign") == 0)
            ForeignRelayCall(Throwing, 0, &unwound);
        else if (std::strcmp(mode, "guarded") == 0)
            CallLibrary([&] { ForeignRelayCall(TCallbackBoundary<Throwing>::Enter, 0, &unwound); });
        else
            RelayCall(Throwing, 0, &unwound);
    } catch (const std::exception& e) {
        std::printf("caught: %s, unwound %d\n", e.what(), unwound);
        return 0;
    }
    return 2;
}
