// The stand-alone compiler: compiles every source of its command line in one
// process through the compiler library, with plain disk access, and prints
// the library's messages in the console formats.
#pragma once

namespace stage {

// The process's exit code: 0 when every source compiled, else 1.
int RunBcc32(const char* CommandLine);

} // namespace stage
