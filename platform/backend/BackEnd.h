// One compile of the back end: options, preprocessing, the definition scan
// and the object file.
#pragma once

#include "CompilerHost.h"
#include "TextEncoding.h"

namespace stage {

// The compile phases reported through progress kind 2.
enum class CompilePhase : int32_t { Preprocess = 1, Scan = 2, WriteObject = 3 };

// True when the object file was written. Messages go to the host with their
// texts in Encoding.
bool CompileSource(CompilerHost& Host, const char* Source, const char* Options,
                   TextEncoding Encoding);

} // namespace stage
