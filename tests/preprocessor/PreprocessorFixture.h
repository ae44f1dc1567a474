// An in-memory host and a fixture that preprocesses texts with it.
#pragma once

#include "Preprocessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace stage::test {

class MemoryHost : public PpHost {
public:
    std::map<std::string, std::string> Files;
    std::vector<std::string> Reads; // every ReadFile call, found or not
    std::vector<PpDiagnostic> Diagnostics;
    std::vector<std::pair<std::string, int>> HeaderStops;
    std::vector<PpHeaderStop> Stops; // of HeaderStop, whole
    // Runs at ResumeAtHeaderStop (for RestoreMacros), which is logged in Resumes.
    std::function<void(const PpHeaderStop&)> OnResume;
    std::vector<PpHeaderStop> Resumes;
    int StopAfterPolls = -1; // ShouldStop turns true after this many calls
    int Polls = 0;
    // Runs at each #pragma hdrstop (for SaveMacros).
    std::function<void()> OnHeaderStop;

    bool ReadFile(const std::string& Name, std::string& Contents) override {
        Reads.push_back(Name);
        const auto file = Files.find(Name);
        if (file == Files.end())
            return false;
        Contents = file->second;
        return true;
    }
    void Report(const PpDiagnostic& Diagnostic) override { Diagnostics.push_back(Diagnostic); }
    bool ShouldStop() override { return StopAfterPolls >= 0 && ++Polls > StopAfterPolls; }
    void HeaderStop(const PpHeaderStop& Stop) override {
        HeaderStops.emplace_back(Stop.File, Stop.Line);
        Stops.push_back(Stop);
        if (OnHeaderStop)
            OnHeaderStop();
    }
    void ResumeAtHeaderStop(const PpHeaderStop& Stop) override {
        Resumes.push_back(Stop);
        if (OnResume)
            OnResume(Stop);
    }

    int ReadsOf(const std::string& Name) const {
        return static_cast<int>(std::count(Reads.begin(), Reads.end(), Name));
    }
    // "Id File(Line): Text" per diagnostic, one per line.
    std::string DiagnosticLines() const {
        std::string text;
        for (const PpDiagnostic& d : Diagnostics)
            text += d.Id + " " + d.File + "(" + std::to_string(d.Line) + "): " + d.Text + "\n";
        return text;
    }
};

class PreprocessorTest : public ::testing::Test {
protected:
    // Preprocesses the file Source of the host.
    bool RunOn(const std::string& Source) {
        Pp = std::make_unique<Preprocessor>(Host, Options);
        return Pp->Run(Source, Output);
    }

    // Preprocesses Text as "main.c" and gives the output without its last
    // line end.
    std::string Preprocess(const std::string& Text) {
        Host.Files["main.c"] = Text;
        Succeeded = RunOn("main.c");
        std::string out = Output;
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    MemoryHost Host;
    PpOptions Options;
    std::unique_ptr<Preprocessor> Pp;
    std::string Output;
    bool Succeeded = false;
};

// A row of a table of texts and what preprocessing makes of them.
struct TextCase {
    const char* Name;
    const char* Text;
    const char* Expected;
};

// A test name from the Name of a table row.
template <class Row> std::string CaseName(const ::testing::TestParamInfo<Row>& Info) {
    std::string name = Info.param.Name;
    std::replace_if(
        name.begin(), name.end(),
        [](char C) { return !std::isalnum(static_cast<unsigned char>(C)); }, '_');
    return name;
}

} // namespace stage::test
