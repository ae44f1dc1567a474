// Throws from a callback through the relay DLL and reports where it landed;
// a broken unwinder ends this process in std::terminate instead.
#include "CallbackRelay.h"

#include <cstdio>
#include <stdexcept>

static int __stdcall Throwing(int) { throw std::runtime_error("Operation aborted"); }

int main() {
    int unwound = 0;
    try {
        RelayCall(Throwing, 0, &unwound);
    } catch (const std::exception& e) {
        std::printf("caught: %s, unwound %d\n", e.what(), unwound);
        return 0;
    }
    return 2;
}
