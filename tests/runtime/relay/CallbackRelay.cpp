#include "CallbackRelay.h"

namespace {
struct UnwindCounter {
    int* Counter;
    ~UnwindCounter() { ++*Counter; }
};
} // namespace

int __stdcall RelayCall(RelayCallback Callback, int Value, int* Unwound) {
    UnwindCounter guard{Unwound};
    return Callback(Value) + 1;
}
