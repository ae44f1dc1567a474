// What the tool's command line asks for.
#pragma once

#include <string>
#include <vector>

namespace ferrulereg {

enum class TCommand { Register, Unregister, ShowHelp };

// Only the first of the Arguments (those after the program name) counts:
// "/register" or "/unregister" in any ASCII letter case; anything else, or none,
// asks for the help.
TCommand ParseCommand(const std::vector<std::string>& Arguments);

} // namespace ferrulereg
