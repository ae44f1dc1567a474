#include <stdexcept>

#include "session/Bcc32Compiler.h"

// TODO: judge the object by its dependency and option records (needs the
// object reader). Until then every object counts as stale, as an unreadable
// one does, so -automake compiles every source.
bool TCompiler::IsObjectUpToDate(const std::string&) {
    return false;
}

// TODO: hand FObjectFiles to the library's librarian entry.
bool TCompiler::BuildLibrary(const std::string&, bool) {
    throw std::logic_error("building libraries is not available in this build");
}
