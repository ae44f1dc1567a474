// A frame as code of another compiler makes it: no unwind information for
// our C++ run time (a C++ exception that reaches it ends the process in
// std::terminate), and a structured-exception handler registered for the
// time of the call, whose unwind step does the frame's own clean-up.
#pragma once

#include <cstdint>

extern "C" {
using StageForeignBody = int32_t (*)(void* Argument);
using StageForeignCleanUp = void (*)(void* Argument);

// Calls Body(Argument) and returns its result. When the system unwinds the
// frame (a structured exception handled further out), CleanUp(Argument) runs
// and the call does not return.
int32_t StageForeignCall(StageForeignBody Body, void* Argument, StageForeignCleanUp CleanUp);
}
