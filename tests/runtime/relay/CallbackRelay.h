#pragma once

extern "C" {
using RelayCallback = int(__stdcall*)(int Value);

// Calls Callback(Value) from inside the DLL with a frame that owns an object
// whose destructor increments *Unwound; returns the callback's result + 1.
__declspec(dllexport) int __stdcall RelayCall(RelayCallback Callback, int Value, int* Unwound);

// The same through a frame as another compiler builds it: no unwind
// information, and an unwind handler of its own that increments *Unwound
// when the system unwinds the frame.
__declspec(dllexport) int __stdcall ForeignRelayCall(RelayCallback Callback, int Value,
                                                     int* Unwound);
}
