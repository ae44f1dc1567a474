// Two runs compared by what they show and leave behind: exit code, standard
// output and error, and every output file byte for byte.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "CompilerRunFixture.h"

// What a run shows and leaves behind.
struct TRunResult {
    unsigned ExitCode = 0;
    std::string Out; // the summary's time taken out
    std::string Err;
    // Objects, libraries, assembler and precompiled-header files, and the
    // folders a worker leaves behind (with a closing backslash): name -> bytes.
    std::map<std::string, std::string> Outputs;
};

inline bool IsOutputName(const std::string& Name) {
    static const std::regex outputs(".*\\.(obj|lib|asm|pch|csm|bak|~.*)", std::regex::icase);
    return std::regex_match(Name, outputs);
}

// The files of Folder, or with Folders its folders.
inline std::vector<std::string> FilesIn(const std::string& Folder, bool Folders = false) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((Folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != Folders &&
            std::string(found.cFileName) != "." && std::string(found.cFileName) != "..")
            names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// The files below Folder, in every folder under it.
inline size_t CountFilesBelow(const std::string& Folder) {
    size_t count = FilesIn(Folder).size();
    for (const std::string& name : FilesIn(Folder, true))
        count += CountFilesBelow(Folder + "\\" + name);
    return count;
}

inline std::vector<std::string> Sorted(std::vector<std::string> Names) {
    std::sort(Names.begin(), Names.end());
    return Names;
}

inline std::string ReadWholeFile(const std::string& Path) {
    std::string bytes;
    HANDLE file = CreateFileA(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[65536];
    DWORD got;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// Run's result with the outputs it left in Folder.
inline TRunResult Collected(const ferrule::test::ProgramResult& Run, const std::string& Folder) {
    TRunResult result{Run.ExitCode, WithoutTimes(Run.Out), Run.Err, {}};
    for (const std::string& name : FilesIn(Folder))
        if (IsOutputName(name))
            result.Outputs[name] = ReadWholeFile(Folder + "\\" + name);
    for (const std::string& name : FilesIn(Folder, true))
        if (name.find(".~") != std::string::npos)
            result.Outputs[name + "\\"] = "";
    return result;
}

// Removes what Collected counts as outputs from Folder.
inline void RemoveOutputs(const std::string& Folder) {
    for (const std::string& name : FilesIn(Folder))
        if (IsOutputName(name))
            DeleteFileA((Folder + "\\" + name).c_str());
}

// Where two byte strings first differ, with the bytes around it in hex: a
// failure that tells which record went wrong.
inline std::string FirstDifference(const std::string& Actual, const std::string& Expected) {
    size_t at = 0;
    while (at < Actual.size() && at < Expected.size() && Actual[at] == Expected[at])
        ++at;
    auto window = [at](const std::string& Bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        const size_t from = at < 16 ? 0 : at - 16;
        for (size_t i = from; i < Bytes.size() && i < at + 32; ++i) {
            const auto byte = static_cast<unsigned char>(Bytes[i]);
            text += i == at ? '[' : ' ';
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
        return text;
    };
    return "sizes " + std::to_string(Actual.size()) + " and " + std::to_string(Expected.size()) +
           ", first difference at " + std::to_string(at) + "\n  actual:  " + window(Actual) +
           "\n  expected:" + window(Expected);
}

inline void ExpectSameRun(const TRunResult& Actual, const TRunResult& Expected) {
    EXPECT_EQ(Actual.ExitCode, Expected.ExitCode);
    EXPECT_EQ(Actual.Out, Expected.Out);
    EXPECT_EQ(Actual.Err, Expected.Err);
    // Names first: a readable failure when a file is missing or extra.
    std::vector<std::string> actualNames, expectedNames;
    for (const auto& output : Actual.Outputs)
        actualNames.push_back(output.first);
    for (const auto& output : Expected.Outputs)
        expectedNames.push_back(output.first);
    EXPECT_EQ(actualNames, expectedNames);
    for (const auto& output : Expected.Outputs) {
        auto found = Actual.Outputs.find(output.first);
        if (found != Actual.Outputs.end()) {
            EXPECT_TRUE(found->second == output.second)
                << output.first << " differs: " << FirstDifference(found->second, output.second);
        }
    }
}
