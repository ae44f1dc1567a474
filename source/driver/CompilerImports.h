// The program's load-time references to the compiler library's exports.
#pragma once

#include "host/Bcc32CompilerInterface.h"

const TCompilerImports& ProgramCompilerImports();
