/*
 * Calls a callback from two kinds of DLL frame. RelayCall counts in a destructor, on return and
 * unwinding alike; ForeignRelayCall passes its arguments as one ForeignCall to StageForeignCall,
 * with CallBack to make the call and CountUnwind as the unwind handler.
 */
#include "CallbackRelay.h"

#include "ForeignFrame.h"

namespace {
struct UnwindCounter {
    int* Counter;
    ~UnwindCounter() { ++*Counter; }
};

struct ForeignCall {
    RelayCallback Callback;
    int Value;
    int* Unwound;
};

int32_t CallBack(void* Argument) {
    auto* call = static_cast<ForeignCall*>(Argument);
    return call->Callback(call->Value) + 1;
}

void CountUnwind(void* Argument) {
    ++*static_cast<ForeignCall*>(Argument)->Unwound;
}
} // namespace

int __stdcall RelayCall(RelayCallback Callback, int Value, int* Unwound) {
    UnwindCounter guard{Unwound};
    return Callback(Value) + 1;
}

int __stdcall ForeignRelayCall(RelayCallback Callback, int Value, int* Unwound) {
    ForeignCall call{Callback, Value, Unwound};
    return StageForeignCall(&CallBack, &call, &CountUnwind);
}
