// A scratch folder that is the current directory while the test runs.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

class InScratchFolder : public ::testing::Test {
protected:
    InScratchFolder() {
        char previous[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, previous);
        FPreviousDir = previous;
        SetCurrentDirectoryA(Scratch.Path().c_str());
    }
    ~InScratchFolder() override { SetCurrentDirectoryA(FPreviousDir.c_str()); }

    ferrule::test::ScratchDir Scratch;

private:
    std::string FPreviousDir;
};
