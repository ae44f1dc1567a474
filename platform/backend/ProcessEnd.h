// For tests of a host whose compiler process dies in the middle of a compile:
//   STAGE_END_PROCESS=<source>        the compile of the source of that file
//                                     name (folder and case aside) ends its
//                                     process with TerminateProcess, as a
//                                     process killed from outside ends;
//   STAGE_END_PROCESS=crash:<source>  it writes through a null pointer, an
//                                     access violation nothing handles.
// Either happens once the object (or assembler source) is written to the
// host, before it is closed.
#pragma once

#include <string>

namespace stage {

// At the start of each compile: whether this one is to end its process.
void ArmProcessEnd(const std::string& Source);

// Ends the process when the compile was armed.
void ProcessEndPoint();

} // namespace stage
