// Opt-in test hooks around each CppCompile, for tests of how many compiles a
// run has at once across its processes:
//   STAGE_COMPILES=<name>     a named shared region of three 32-bit counters
//                             that the test created: the compiles under way,
//                             the most seen under way at once, and those begun
//   STAGE_COMPILE_MS=<ms>     each compile lasts at least that long
#pragma once

namespace stage {

// Counts one compile for as long as it lives.
class CompileWatch {
public:
    CompileWatch();
    ~CompileWatch();
    CompileWatch(const CompileWatch&) = delete;
    CompileWatch& operator=(const CompileWatch&) = delete;

private:
    volatile long* FCounters = nullptr;
};

} // namespace stage
