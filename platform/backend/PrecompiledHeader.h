// The precompiled-header file of the back end: what "#pragma hdrstop" of a
// source saves under -H=<file>, and what -Hu checks before it resumes there.
#pragma once

#include "Preprocessor.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stage {

struct PchHeader {
    std::string File;
    int32_t DosDateTime = -1;
};

struct PchContents {
    std::string Settings;           // PreprocessorSettings of the compile that wrote it
    std::string Head;               // the source's text in front of its hdrstop line
    std::vector<PchHeader> Headers; // the files read before the stop, the source left out
    std::string State;              // Preprocessor::SaveMacros at the stop
};

// What preprocessing depends on besides the files: the language, the include
// folders and the macros of the options, as one text.
std::string PreprocessorSettings(const PpOptions& Options);

std::string SerializePch(const PchContents& Contents);
// False when Bytes are not a whole file that SerializePch wrote.
bool ParsePch(std::string_view Bytes, PchContents& Contents);

} // namespace stage
