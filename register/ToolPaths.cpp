/*
 * Finds the program's folder and joins module names to it.
 */
#include "ToolPaths.h"

namespace ferrulereg {

std::string ToolDirOf(const std::string& ProgramPath) {
    size_t slash = ProgramPath.find_last_of('\\');
    if (slash == std::string::npos)
        return {};
    // "C:\tool.exe" has its last backslash at index 2 and gives "C:\"; "C:\bin\tool.exe" gives
    // "C:\bin".
    bool isDriveRoot = slash == 2 && ProgramPath[1] == ':';
    return ProgramPath.substr(0, isDriveRoot ? slash + 1 : slash);
}

std::string PluginPath(const std::string& ToolDir, const char* ModuleName) {
    if (!ToolDir.empty() && ToolDir.back() == '\\' && *ModuleName == '\\')
        ++ModuleName;
    return ToolDir + ModuleName;
}

} // namespace ferrulereg
