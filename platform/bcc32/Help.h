// The help screen of the stand-alone compiler.
#pragma once

#include <string>

namespace stage {

std::string Bcc32HelpText();

} // namespace stage
