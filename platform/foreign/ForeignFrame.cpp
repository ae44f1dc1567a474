// The handler of the foreign frame's registration record.
#include "ForeignFrame.h"

#include <windows.h>

namespace {

// As ForeignFrame.S lays it out on the stack.
struct ForeignRecord {
    ForeignRecord* Next;
    void* Handler;
    StageForeignCleanUp CleanUp;
    void* Argument;
};

} // namespace

// Never handles an exception; when the frame is unwound, its clean-up runs.
extern "C" EXCEPTION_DISPOSITION __cdecl StageForeignHandler(EXCEPTION_RECORD* Record, void* Frame,
                                                             CONTEXT*, void*) {
    if (Record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        auto* record = static_cast<ForeignRecord*>(Frame);
        if (record->CleanUp)
            record->CleanUp(record->Argument);
    }
    return ExceptionContinueSearch;
}
