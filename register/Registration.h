// One run of the tool: the command line decides, the table of IDE versions is
// walked, the registry is updated.
#pragma once

#include "ExpertKeys.h"
#include "MessageBoxes.h"

#include <functional>
#include <string>
#include <vector>

namespace ferrulereg {

// Everything a run reaches outside itself. The program fills it from its own
// process; tests point it at a scratch folder and key and capture the boxes.
struct TToolEnvironment {
    std::string ToolDir; // where the plug-in modules are looked for
    TExpertKeys Keys;
    std::function<bool(const std::string& Path)> FileExists;
    std::function<void(const TMessageBoxRequest& Box)> ShowMessageBox;
};

// Runs the tool for the Arguments after the program name and returns the exit
// code: 0 when done, 1 after the help or a failed write.
int RunTool(const std::vector<std::string>& Arguments, const TToolEnvironment& Environment);

} // namespace ferrulereg
