// The i386 structured-exception parts of the library boundary: the
// registration record on the stack, its handler, the system unwind and the
// jump back into the guarded call.
#include "host/LibraryGuard.h"

#include <windows.h>

#include <exception>

namespace {

// Ours, with the customer bit set so that no system code uses it.
constexpr DWORD CrossingCode = 0xE046524C;

// What the thread's ExceptionList links: the handler's frame argument is the
// record's address, which is why the record comes first in TGuardFrame.
struct TRegistration {
    TRegistration* Next;
    void* Handler;
};

struct TGuardFrame {
    TRegistration Record;
    // __builtin_setjmp's buffer: frame, resume address, stack pointer.
    void* Jump[5];
    // ExceptionList before the record was linked in.
    TRegistration* Outer;
    DWORD Thread;
    TGuardFrame* Enclosing;
    std::exception_ptr* Pending;
};

// The innermost guard of the one thread that calls the library; volatile so
// that the handler reads it from memory after the system unwind.
TGuardFrame* volatile InnermostGuard = nullptr;

// The head of the thread's exception list: the first word of its thread
// block, which fs addresses on i386.
TRegistration* ExceptionList() {
    TRegistration* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetExceptionList(TRegistration* Head) {
    asm volatile("movl %0, %%fs:0" : : "r"(Head) : "memory");
}

// A function of its own, so that nothing it uses lives in a register across
// RtlUnwind, which need not preserve them.
[[noreturn]] __attribute__((noinline)) void JumpBackIntoGuard() {
    __builtin_longjmp(InnermostGuard->Jump, 1);
}

EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* Record, void* Frame, CONTEXT*, void*) {
    TGuardFrame* guard = InnermostGuard;
    if (Record->ExceptionCode != CrossingCode ||
        (Record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) || !guard ||
        Frame != &guard->Record)
        return ExceptionContinueSearch;
    // Runs the unwind handlers of the library's frames above ours and pops
    // their records.
    RtlUnwind(Frame, nullptr, Record, nullptr);
    JumpBackIntoGuard();
}

// The registration lives while this frame does; the jump lands here.
__attribute__((noinline)) void CallRegistered(TGuardFrame& Frame, TBoundaryWork Work,
                                              void* Context) {
    Frame.Outer = ExceptionList();
    Frame.Record.Next = Frame.Outer;
    Frame.Record.Handler = reinterpret_cast<void*>(&GuardHandler);
    if (__builtin_setjmp(Frame.Jump) == 0) {
        SetExceptionList(&Frame.Record);
        Work(Context);
    }
    // After the jump the list still holds the records of the abandoned
    // dispatch; the one from before the call is the right one in both cases.
    SetExceptionList(Frame.Outer);
}

struct TGuardedCall {
    TBoundaryWork Work;
    void* Context;
    std::exception_ptr* Pending;
};

// An exception that leaves the library call itself (frames that do carry
// unwind information, or a library of our own) must not pass the frame that
// holds the registration.
void RunCatching(void* Context) {
    auto& call = *static_cast<TGuardedCall*>(Context);
    try {
        call.Work(call.Context);
    } catch (...) {
        if (!*call.Pending)
            *call.Pending = std::current_exception();
    }
}

} // namespace

void RunGuarded(TBoundaryWork Work, void* Context) {
    std::exception_ptr pending;
    TGuardFrame frame{};
    frame.Thread = GetCurrentThreadId();
    frame.Pending = &pending;
    frame.Enclosing = InnermostGuard;
    InnermostGuard = &frame;
    TGuardedCall call{Work, Context, &pending};
    CallRegistered(frame, &RunCatching, &call);
    InnermostGuard = frame.Enclosing;
    if (pending)
        std::rethrow_exception(pending);
}

bool RunAtBoundary(TBoundaryWork Work, void* Context) {
    TGuardFrame* guard = InnermostGuard;
    if (!guard || guard->Thread != GetCurrentThreadId()) {
        Work(Context);
        return true;
    }
    try {
        Work(Context);
        return true;
    } catch (...) {
        // A clean-up handler of the library may call back while the first
        // exception is on its way: that one stays the run's.
        if (*guard->Pending)
            return true;
        *guard->Pending = std::current_exception();
    }
    return false;
}

void LeaveThroughLibrary() {
    RaiseException(CrossingCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    // A non-continuable exception never comes back here.
    std::terminate();
}
