// The IDE versions as the tool must know them, written out apart from its own
// table so that a wrong key, value or module name shows.
#pragma once

#include <string>

namespace ferrulereg::test {

struct TExpectedVersion {
    const char* VersionKey; // the version's own key; "Experts" lies below it
    const char* ValueName;
    const char* Module; // file name beside the tool

    std::string ExpertsKey() const { return std::string(VersionKey) + "\\Experts"; }
};

inline const TExpectedVersion CppBuilder5{"Software\\Borland\\C++Builder\\5.0", "Quillwork",
                                          "ferrulePlugin50.dll"};
inline const TExpectedVersion CppBuilder6{"Software\\Borland\\C++Builder\\6.0", "Quillwork",
                                          "ferrulePlugin60.dll"};
inline const TExpectedVersion Bds4{"Software\\Borland\\BDS\\4.0", "C++ Quillwork",
                                   "ferrulePluginLoader100.dll"};
inline const TExpectedVersion Bds5{"Software\\Borland\\BDS\\5.0", "C++ Quillwork",
                                   "ferrulePluginLoader110.dll"};

inline const TExpectedVersion AllVersions[] = {CppBuilder5, CppBuilder6, Bds4, Bds5};

} // namespace ferrulereg::test
