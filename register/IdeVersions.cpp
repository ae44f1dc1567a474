/*
 * Supplies the fixed table that drives both registering and unregistering.
 */
#include "IdeVersions.h"

namespace ferrulereg {

// A new row needs the count raised here and in the header's declaration.
const std::array<TIdeVersion, 4> IdeVersions = {{
    {"C++Builder 5.0", "Software\\Borland\\C++Builder\\5.0\\Experts", "Quillwork",
     "\\ferrulePlugin50.dll"},
    {"C++Builder 6.0", "Software\\Borland\\C++Builder\\6.0\\Experts", "Quillwork",
     "\\ferrulePlugin60.dll"},
    {"BDS 4.0", "Software\\Borland\\BDS\\4.0\\Experts", "C++ Quillwork",
     "\\ferrulePluginLoader100.dll"},
    {"BDS 5.0", "Software\\Borland\\BDS\\5.0\\Experts", "C++ Quillwork",
     "\\ferrulePluginLoader110.dll"},
}};

} // namespace ferrulereg
