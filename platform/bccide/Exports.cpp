// The library's exports. All file access of a compile goes through the table
// handed to CppInitialize; the back end does the compiling.
#include "CallbackHost.h"
#include "CompileWatch.h"
#include "ForeignFrame.h"
#include "LibrarianMessages.h"
#include "Trace.h"

#include <windows.h>

#include <functional>

namespace {

const stage::CompilerCallbacks* Callbacks = nullptr;
// The library's own line count: SetTotalLines starts it, compiles add to it.
int32_t TotalLines = 0;

void TraceNotice(const char* Name) {
    stage::Traced(Name, [] {});
}

// The vendor's library is built by another compiler: between its exports and
// the callbacks lie frames without unwind information for our run time. The
// stage reproduces that with one such frame around the work of CppCompile and
// MakeLibrary, unless STAGE_ORDINARY_FRAMES is set.
bool OrdinaryFrames() {
    static const bool ordinary = GetEnvironmentVariableA("STAGE_ORDINARY_FRAMES", nullptr, 0) != 0;
    return ordinary;
}

struct LibraryWork {
    std::string TraceLine;
    std::function<int32_t()> Run;
};

int32_t RunWork(void* Argument) {
    return static_cast<LibraryWork*>(Argument)->Run();
}

// The foreign frame's own clean-up when the system unwinds it.
void TraceUnwound(void* Argument) {
    stage::Trace& trace = stage::Trace::Instance();
    if (trace.Enabled())
        trace.Write(static_cast<LibraryWork*>(Argument)->TraceLine + " unwound");
}

// Name(Values...) is how the trace shows the export call the work serves.
template <typename... Args>
int32_t CallLibraryWork(std::function<int32_t()> Run, const char* Name, const Args&... Values) {
    if (OrdinaryFrames())
        return Run();
    LibraryWork work{stage::Trace::Instance().Enabled() ? stage::TraceCall(Name, Values...) : "",
                     std::move(Run)};
    return StageForeignCall(&RunWork, &work, &TraceUnwound);
}

} // namespace

extern "C" {

void __stdcall CppInitialize(const stage::CompilerCallbacks* Table) {
    stage::Traced(
        "CppInitialize", [&] { Callbacks = Table; }, static_cast<const void*>(Table));
}

// Projects are an IDE's business; the library keeps none.
void __stdcall OpenProject() {
    TraceNotice("OpenProject");
}
void __stdcall CloseProject() {
    TraceNotice("CloseProject");
}
void __stdcall ClearProjectFiles() {
    TraceNotice("ClearProjectFiles");
}
void __stdcall PostDependencies() {
    TraceNotice("PostDependencies");
}

void __stdcall SetTotalLines(int32_t Lines) {
    stage::Traced(
        "SetTotalLines", [&] { TotalLines = Lines; }, Lines);
}

int32_t __stdcall GetTotalLines() {
    return stage::Traced("GetTotalLines", [] { return TotalLines; });
}

int32_t __stdcall CppCompile(const char* Source, const char* Options, int32_t Reserved,
                             uint8_t* Flag, void* Data) {
    const int32_t compiled = stage::Traced(
        "CppCompile",
        [&]() -> int32_t {
            if (!Callbacks || !Source || !Options)
                return 0;
            auto compile = [&] {
                stage::CompileWatch watch;
                stage::CallbackHost host(*Callbacks);
                int32_t compiled = COMPILE(&host, Source, Options) ? 1 : 0;
                TotalLines += host.LinesRead();
                return compiled;
            };
            return CallLibraryWork(compile, "CppCompile", Source, Options, Reserved,
                                   static_cast<const void*>(Flag), static_cast<const void*>(Data));
        },
        Source, Options, Reserved, static_cast<const void*>(Flag), static_cast<const void*>(Data));
    // What patches of the back end's run-time routines have shown so far.
    if (stage::Trace::Instance().Enabled())
        stage::Traced("BackEndRuntime", [] { return RUNTIME_CHANGES(); });
    return compiled;
}

// The librarian's messages go to the message callback; before CppInitialize
// there is nobody to tell.
int32_t __stdcall MakeLibrary(const char* Command) {
    return stage::Traced(
        "MakeLibrary",
        [&] {
            auto report = [](const stage::LibrarianMessage& Message) {
                if (!Callbacks)
                    return;
                stage::CallbackHost host(*Callbacks);
                stage::ReportLibrarianMessage(host, Message, stage::LibraryTextEncoding());
            };
            auto build = [&] {
                return int32_t(stage::RunLibrarian(Command ? Command : "", report));
            };
            return CallLibraryWork(build, "MakeLibrary", Command);
        },
        Command);
}

} // extern "C"
