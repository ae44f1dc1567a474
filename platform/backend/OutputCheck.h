// The vendor's library still reads while its object file is open. The stage
// back end does so on request, so that tests can interrupt a compile whose
// object is partly written:
//   STAGE_OUTPUT_CHECK=<bytes>  once an output has that many bytes written,
//                               one byte is read back through its own handle
//                               before writing goes on;
//   STAGE_OUTPUT_PAUSE=<file>   and just before that read, the file is
//                               created and the compile waits until it is
//                               deleted (two minutes at most).
#pragma once

#include "CompilerHost.h"

#include <cstdint>
#include <string>

namespace stage {

class OutputCheck {
public:
    // From the environment; inactive when STAGE_OUTPUT_CHECK is not a number.
    OutputCheck();

    // After each write of an output: Written bytes so far on Handle.
    void Wrote(CompilerHost& Host, int32_t Handle, int64_t Written);

private:
    int64_t FAt = -1;
    std::string FPauseFile;
    bool FDone = false;
};

} // namespace stage
