// The entry of one back-end module; the build makes comp32x.dll (UTF-8 texts)
// and comp32p.dll (ANSI texts) from this file.
#include "BackEnd.h"
#include "RuntimeWatch.h"

#ifndef STAGE_BACKEND_ENCODING
#error STAGE_BACKEND_ENCODING must name the message text encoding (Utf8 or Ansi)
#endif

extern "C" int32_t COMPILE(stage::CompilerHost* Host, const char* Source, const char* Options) {
    if (!Host || !Source || !Options)
        return 0;
    return stage::CompileSource(*Host, Source, Options,
                                stage::TextEncoding::STAGE_BACKEND_ENCODING);
}

// For the library's trace: what of the run-time routines no longer holds its
// built code. Valid until the next call.
extern "C" const char* RUNTIME_CHANGES() {
    static std::string changes;
    changes = stage::RuntimeChanges();
    return changes.c_str();
}
