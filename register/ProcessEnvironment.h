// The tool's own process as the environment of a run.
#pragma once

#include "Registration.h"

#include <string>

namespace ferrulereg {

// The full path of the running program file, as the system reports it.
std::string ProgramFilePath();

// True for an existing file; a folder of that name is no module.
bool FileExists(const std::string& Path);

// Shows the box without an owner window and waits until it is closed.
void ShowMessageBox(const TMessageBoxRequest& Box);

// The tool's folder, HKEY_CURRENT_USER, the file system and real message boxes.
TToolEnvironment ProcessEnvironment();

} // namespace ferrulereg
