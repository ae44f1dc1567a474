// The boundary between the driver and the compiler library. The library's
// frames are built by another compiler and carry no unwind information that
// our C++ run time reads, so no C++ exception may cross them. Each callback
// entry catches what its work throws and carries it across the library as a
// structured exception of the operating system, which every Win32 compiler's
// frames take part in; the guard around the call into the library lets the
// system unwind the library's frames and rethrows the kept exception.
#pragma once

#include <type_traits>

#include "host/CompilerCallbacks.h"

using TBoundaryWork = void (*)(void* Context);

// Runs Work(Context) as a call into the library. When a callback entry
// carried an exception across the library, the library's frames are unwound
// (their own clean-up handlers run) and that exception is rethrown here; an
// exception that leaves Work directly is rethrown as well.
void RunGuarded(TBoundaryWork Work, void* Context);

// Inside a callback entry: runs Work(Context). Without an active guard on
// this thread an exception propagates as from any function. With one it is
// kept for the guard and the result is false: the entry must then call
// LeaveThroughLibrary with no object of its own alive. While a kept exception
// is on its way, a further one is dropped and the result is true.
bool RunAtBoundary(TBoundaryWork Work, void* Context);

// Raises the structured exception that the active guard takes; does not
// return.
[[noreturn]] void LeaveThroughLibrary();

// RunGuarded for a callable.
template <typename TCall> void CallLibrary(TCall&& Call) {
    using TPlain = std::remove_reference_t<TCall>;
    RunGuarded([](void* Context) { (*static_cast<TPlain*>(Context))(); }, &Call);
}

// A callback table entry that calls Entry behind the boundary.
template <auto Entry> struct TCallbackBoundary;

template <typename TResult, typename... TArgs, TResult(FERRULE_CALLBACK* Entry)(TArgs...)>
struct TCallbackBoundary<Entry> {
    static TResult FERRULE_CALLBACK Enter(TArgs... Args) {
        // Nothing here has a destructor: the system skips this frame on the
        // way out, it does not unwind it.
        static_assert((std::is_trivially_destructible_v<TArgs> && ...));
        if constexpr (std::is_void_v<TResult>) {
            auto work = [&] { Entry(Args...); };
            if (!RunAtBoundary(&Invoke<decltype(work)>, &work))
                LeaveThroughLibrary();
        } else {
            static_assert(std::is_trivially_destructible_v<TResult>);
            TResult result{};
            auto work = [&] { result = Entry(Args...); };
            if (!RunAtBoundary(&Invoke<decltype(work)>, &work))
                LeaveThroughLibrary();
            return result;
        }
    }

private:
    template <typename TWork> static void Invoke(void* Context) {
        (*static_cast<TWork*>(Context))();
    }
};
