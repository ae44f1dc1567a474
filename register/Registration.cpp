#include "Registration.h"

#include "CommandLine.h"
#include "IdeVersions.h"
#include "ToolPaths.h"

namespace ferrulereg {
namespace {

// Registering skips the versions whose module is missing; unregistering
// handles all, since the modules may already be gone. The first failed write
// ends the walk.
int UpdateAllExperts(bool DoRegister, const TToolEnvironment& Environment) {
    for (const TIdeVersion& version : IdeVersions) {
        std::string path = PluginPath(Environment.ToolDir, version.ModuleName);
        if (DoRegister && !Environment.FileExists(path))
            continue;
        LONG error =
            Environment.Keys.UpdateExpert(DoRegister, version.Key, version.ValueName, path);
        if (error != ERROR_SUCCESS) {
            Environment.ShowMessageBox(WriteErrorMessage(version, error));
            return 1;
        }
    }
    return 0;
}

} // namespace

int RunTool(const std::vector<std::string>& Arguments, const TToolEnvironment& Environment) {
    switch (ParseCommand(Arguments)) {
    case TCommand::Register:
        return UpdateAllExperts(true, Environment);
    case TCommand::Unregister:
        return UpdateAllExperts(false, Environment);
    case TCommand::ShowHelp:
        break;
    }
    Environment.ShowMessageBox(HelpMessage());
    return 1;
}

} // namespace ferrulereg
