// The registry step of the tool: the "Experts" value of one IDE version.
#pragma once

#include <windows.h>

#include <string>

namespace ferrulereg {

// The IDE versions' keys as seen below one root key and base path: the tool
// uses HKEY_CURRENT_USER itself, tests a scratch key below it. Key paths given
// to the members are relative to the base path.
class TExpertKeys {
public:
    // OpenAccess is the access the Experts key is opened with; the tool needs
    // full access, a narrower one makes every write fail.
    explicit TExpertKeys(HKEY Root = HKEY_CURRENT_USER, std::string BasePath = {},
                         REGSAM OpenAccess = KEY_ALL_ACCESS);

    // Registering sets the string value ValueName of Key to Data, creating Key
    // when missing; unregistering deletes the value and never creates Key.
    // Nothing is done when the parent of Key (the IDE version's own key) is
    // missing or Key cannot be opened or created. Returns the error of a failed
    // write, else ERROR_SUCCESS (a failed deletion counts as success).
    LONG UpdateExpert(bool DoRegister, const std::string& Key, const std::string& ValueName,
                      const std::string& Data) const;

private:
    std::string FullPath(const std::string& Relative) const;
    bool KeyExists(const std::string& Relative) const;

    HKEY FRoot;
    std::string FBasePath;
    REGSAM FOpenAccess;
};

} // namespace ferrulereg
