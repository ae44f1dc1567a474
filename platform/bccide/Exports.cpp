// The library's exports. All file access of a compile goes through the table
// handed to CppInitialize; the back end does the compiling.
#include "CallbackHost.h"
#include "LibrarianMessages.h"
#include "Trace.h"

namespace {

const stage::CompilerCallbacks* Callbacks = nullptr;
// The library's own line count: SetTotalLines starts it, compiles add to it.
int32_t TotalLines = 0;

void TraceNotice(const char* Name) {
    stage::Traced(Name, [] {});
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
    return stage::Traced(
        "CppCompile",
        [&]() -> int32_t {
            if (!Callbacks || !Source || !Options)
                return 0;
            stage::CallbackHost host(*Callbacks);
            int32_t compiled = COMPILE(&host, Source, Options) ? 1 : 0;
            TotalLines += host.LinesRead();
            return compiled;
        },
        Source, Options, Reserved, static_cast<const void*>(Flag), static_cast<const void*>(Data));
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
            return int32_t(stage::RunLibrarian(Command ? Command : "", report));
        },
        Command);
}

} // extern "C"
