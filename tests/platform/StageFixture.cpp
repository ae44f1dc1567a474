/*
 * Starts the stage's programs in the scratch folder, taking the compiler from the dist folder of
 * the chosen back end. It also supplies small helpers for reading object dumps and naming tests.
 */
#include "StageFixture.h"

#include <windows.h>

namespace stage::test {

ferrule::test::ProgramResult StageRun::Bcc32(const std::string& Args,
                                             const ferrule::test::EnvironmentOverrides& Env) const {
    return Dir.Run("\"" + ferrule::test::DistDir(FBackend) + "\\bcc32.exe\" " + Args, Env);
}

ferrule::test::ProgramResult StageRun::Host(const std::string& Args,
                                            ferrule::test::EnvironmentOverrides Env) const {
    char path[32768];
    DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
    std::string searchPath = ferrule::test::DistDir(FBackend);
    // The call returns 0 when PATH is not set and the needed size when the buffer is too small. In
    // both cases the dist folder alone becomes the search path.
    if (length > 0 && length < sizeof path)
        searchPath += ";" + std::string(path, length);
    Env.push_back({"PATH", searchPath});
    std::string program =
        "\"" + ferrule::test::WindowsPath(FERRULE_TEST_BIN_DIR) + "\\stage_host.exe\"";
    return Dir.Run(program + " " + Args, Env);
}

std::vector<std::string> DependencyNames(const OmfDump& Dump) {
    std::vector<std::string> names;
    for (const auto& d : Dump.Dependencies)
        names.push_back(d.Name);
    return names;
}

std::string BackendName(const testing::TestParamInfo<char>& Info) {
    return std::string(1, Info.param);
}

} // namespace stage::test
