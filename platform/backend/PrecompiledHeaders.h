// Precompiled headers in one compile. Under -H=<file> the source's "#pragma
// hdrstop" saves the headers read so far, their dates and the macro state in
// that file; under -H=<file> -Hu the file is checked at that line and, when it
// fits, the run resumes behind the line without reading those headers.
//
// The file is read and written with the back end's own imports of
// CreateFileA, ReadFile, WriteFile and CloseHandle, not through the host: the
// driver hooks those imports to keep the file open for a whole run. A file it
// cannot use or create is warning 8028, and the compile goes on without it.
#pragma once

#include "CompilerHost.h"
#include "Preprocessor.h"
#include "Reporter.h"

#include <string>

namespace stage {

class PrecompiledHeaders {
public:
    // Settings: PreprocessorSettings of this compile.
    PrecompiledHeaders(CompilerHost& Host, Reporter& Reporter, std::string File, bool UseOnly,
                       std::string Settings);

    // Whether the preprocessor is to look for the source's stop before it
    // reads anything (PpOptions::ResumeAtHeaderStop).
    bool ResumesAtHeaderStop() const { return FUseOnly; }

    // A stop reached while reading: under -H= without -Hu, the first in the
    // source writes the file with the preprocessor's state there.
    void HeaderStop(const PpHeaderStop& Stop, const Preprocessor& Preprocessor);
    // Under -Hu, the source's stop before reading: restores the file's state
    // into the preprocessor when the file fits this source.
    void ResumeAtHeaderStop(const PpHeaderStop& Stop, Preprocessor& Preprocessor);

private:
    void Warn(const BackEndMessage& Message, const std::string& Argument, const PpHeaderStop& Stop);

    CompilerHost& FHost;
    Reporter& FReporter;
    std::string FFile;
    bool FUseOnly;
    std::string FSettings;
    bool FWritten = false;
};

} // namespace stage
