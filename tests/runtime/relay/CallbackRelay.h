#pragma once

extern "C" {
using RelayCallback = int(__stdcall*)(int Value);

// Calls Callback(Value) from inside the DLL with a frame that owns an object
// whose destructor increments *Unwound.
__declspec(dllexport) int __stdcall RelayCall(RelayCallback Callback, int Value, int* Unwound);
}
