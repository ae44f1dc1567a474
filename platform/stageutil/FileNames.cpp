/*
 * Splits paths purely as text, without asking the file system.
 */
#include "FileNames.h"

namespace stage::util {

std::string FileNamePart(const std::string& Path) {
    const size_t separator = Path.find_last_of("\\/:");
    return separator == std::string::npos ? Path : Path.substr(separator + 1);
}

std::string WithExtension(const std::string& Path, const char* Extension) {
    const std::string name = FileNamePart(Path);
    const size_t dot = name.rfind('.');
    // The dot counts from the name's start: "d\x.asm" gives 7 - 5 + 1 = 3, keeping "d\x".
    const size_t cut = dot == std::string::npos ? Path.size() : Path.size() - name.size() + dot;
    return Path.substr(0, cut) + Extension;
}

} // namespace stage::util
