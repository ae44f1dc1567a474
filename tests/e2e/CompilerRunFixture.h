// A scratch project in which ferrulecc runs from a dist folder, with the
// compiler library's trace of every call it received.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"

// The number after "Key": in a run report file; -1 when the key is absent.
inline int64_t JsonNumber(const std::string& Json, const std::string& Key) {
    std::string field = "\"" + Key + "\": ";
    size_t at = Json.find(field);
    return at == std::string::npos ? -1 : std::stoll(Json.substr(at + field.size()));
}

// The names in Folder that match Pattern ("*.~*"), files and folders.
inline std::vector<std::string> NamesMatching(const std::string& Folder,
                                              const std::string& Pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((Folder + "\\" + Pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        if (std::string(found.cFileName) != "." && std::string(found.cFileName) != "..")
            names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// The system's reason for Error as a message of the driver names it: the
// text without its closing full stop.
inline std::string CannotCreateReason(DWORD Error) {
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, Error, 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

// The summary's time differs from run to run.
inline std::string WithoutTimes(const std::string& Text) {
    static const std::regex seconds("compiled in [0-9]+\\.[0-9]{2} seconds");
    return std::regex_replace(Text, seconds, "compiled in T seconds");
}

class CompilerRun : public ::testing::Test {
protected:
    // Runs ferrulecc of the given dist folder in the project with Arguments.
    ferrule::test::ProgramResult Run(const std::string& Arguments, char Backend = 'x',
                                     ferrule::test::EnvironmentOverrides Env = {}) {
        return RunIn(ferrule::test::DistDir(Backend), Arguments, Env);
    }
    ferrule::test::ProgramResult RunIn(const std::string& Folder, const std::string& Arguments,
                                       ferrule::test::EnvironmentOverrides Env = {}) {
        return RunTraced("\"" + Folder + "\\ferrulecc.exe\" " + Arguments, Env);
    }
    // Runs CommandLine in the project with the library's trace written afresh.
    ferrule::test::ProgramResult RunTraced(const std::string& CommandLine,
                                           ferrule::test::EnvironmentOverrides Env = {}) {
        return RunTracedIn(Project.Path(), CommandLine, std::move(Env));
    }
    // The same in the folder WorkDir; the trace is the project's still.
    ferrule::test::ProgramResult RunTracedIn(const std::string& WorkDir,
                                             const std::string& CommandLine,
                                             ferrule::test::EnvironmentOverrides Env = {}) {
        Env.emplace_back("STAGE_TRACE", Project / "trace.log");
        // A make that runs the tests under -j must not lend its job slots
        // to the runs; a test's own value still wins.
        Env.insert(Env.begin(), {"MAKEFLAGS", ""});
        if (Project.Exists("trace.log"))
            Project.Remove("trace.log");
        return ferrule::test::RunProgram(CommandLine, WorkDir, Env);
    }
    // The library calls of the last run whose line starts with Name.
    std::vector<std::string> Traced(const std::string& Name) const {
        std::vector<std::string> calls;
        if (!Project.Exists("trace.log"))
            return calls;
        for (const std::string& line : ferrule::test::Lines(Project.Read("trace.log")))
            if (line.rfind(Name + "(", 0) == 0)
                calls.push_back(line);
        return calls;
    }
    // The sources CppCompile was called with, in order.
    std::vector<std::string> CompiledSources() const {
        std::vector<std::string> sources;
        for (const std::string& call : Traced("CppCompile")) {
            size_t start = call.find('"') + 1;
            sources.push_back(call.substr(start, call.find('"', start) - start));
        }
        return sources;
    }

    // A copy of the files of a dist folder in the project's folder Relative:
    // an installation a test may change. Its Windows path.
    std::string CopyOfDist(char Backend, const std::string& Relative) const {
        std::string copy = Project / Relative;
        ferrule::test::CopyFolderFiles(ferrule::test::DistDir(Backend), copy);
        return copy;
    }

    // The same, with the faulty assembler (FAULTY_ASSEMBLER) as tasm32.exe in
    // front of the real one, renamed tasm32real.exe.
    std::string CopyOfDistWithFaultyAssembler(char Backend, const std::string& Relative) const {
        const std::string copy = CopyOfDist(Backend, Relative);
        MoveFileExA((copy + "\\tasm32.exe").c_str(), (copy + "\\tasm32real.exe").c_str(),
                    MOVEFILE_REPLACE_EXISTING);
        CopyFileA(
            (ferrule::test::WindowsPath(FERRULE_TEST_BIN_DIR) + "\\faulty_assembler.exe").c_str(),
            (copy + "\\tasm32.exe").c_str(), FALSE);
        return copy;
    }

    ferrule::test::ScratchDir Project;
};
