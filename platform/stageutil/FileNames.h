// File-name parts, for the stand-in programs. Folders end at '\', '/' or ':'.
#pragma once

#include <string>

namespace stage::util {

// The part of Path behind its last folder separator.
std::string FileNamePart(const std::string& Path);

// Path with the extension of its file name (if any) replaced by Extension,
// which includes the dot.
std::string WithExtension(const std::string& Path, const char* Extension);

} // namespace stage::util
