// Which of the back end's run-time routines and memcmp call sites no longer
// hold the code they were built with: what the driver's patches changed.
#pragma once

#include <string>

namespace stage {

// "changed:" and the names of the changed routines, then "; sites changed:"
// and the changed call-site forms (esi, memory, pointer); "-" for none.
std::string RuntimeChanges();

} // namespace stage
