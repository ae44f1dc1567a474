// A scratch project and the stage's programs from one dist folder ('x' or
// 'p'); every end-to-end test runs once per back end.
#pragma once

#include "OmfDump.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stage::test {

class StageRun {
public:
    explicit StageRun(char Backend) : FBackend(Backend) {}

    ferrule::test::ScratchDir Dir;

    ferrule::test::ProgramResult Bcc32(const std::string& Args,
                                       const ferrule::test::EnvironmentOverrides& Env = {}) const;
    // The test host of the library, with this dist folder first on PATH.
    ferrule::test::ProgramResult Host(const std::string& Args,
                                      ferrule::test::EnvironmentOverrides Env = {}) const;

    OmfDump Object(const std::string& Name) const { return DumpOmf(Dir.Read(Name)); }

    // STAGE_TRACE into the scratch folder, and what a run wrote there.
    ferrule::test::EnvironmentOverrides TraceEnvironment() const {
        return {{"STAGE_TRACE", Dir / "trace.txt"}};
    }
    std::vector<std::string> TraceLines() const {
        return ferrule::test::Lines(Dir.Read("trace.txt"));
    }

private:
    char FBackend;
};

class StageTest : public testing::TestWithParam<char> {
protected:
    StageRun Stage{GetParam()};
    const ferrule::test::ScratchDir& Dir = Stage.Dir;
};

std::vector<std::string> DependencyNames(const OmfDump& Dump);

// "x" and "p" as test names.
std::string BackendName(const testing::TestParamInfo<char>& Info);

} // namespace stage::test
