// Where the tool and the plug-in modules beside it live.
#pragma once

#include <string>

namespace ferrulereg {

// The folder of a program file: the path up to its last backslash, keeping that
// backslash only at the root of a drive ("C:\").
std::string ToolDirOf(const std::string& ProgramPath);

// The full path of a plug-in module: ToolDir joined with ModuleName, which begins
// with a backslash. At a drive root the backslash is not doubled.
std::string PluginPath(const std::string& ToolDir, const char* ModuleName);

} // namespace ferrulereg
