// The IDE versions whose per-user "Experts" key can name the plug-in module.
#pragma once

#include <array>

namespace ferrulereg {

struct TIdeVersion {
    const char* Name;       // as the IDE calls itself, for messages
    const char* Key;        // under HKEY_CURRENT_USER; its parent is the version's own key
    const char* ValueName;  // the value in Key that names the module
    const char* ModuleName; // appended to the tool's folder; begins with a backslash
};

// Handled in this order.
extern const std::array<TIdeVersion, 4> IdeVersions;

} // namespace ferrulereg
