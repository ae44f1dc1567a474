// The two message boxes the tool can show, as data for whoever shows them.
#pragma once

#include "IdeVersions.h"

#include <windows.h>

#include <string>

namespace ferrulereg {

// A message box without an owner window.
struct TMessageBoxRequest {
    std::string Text;
    std::string Caption;
    UINT Type; // MB_ flags: buttons, icon, modality
};

// The command-line help: information icon and one OK button.
TMessageBoxRequest HelpMessage();

// A failed write of Version's value: error icon, task-modal; the text names the
// value and the system's description of Error.
TMessageBoxRequest WriteErrorMessage(const TIdeVersion& Version, LONG Error);

} // namespace ferrulereg
