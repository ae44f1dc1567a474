// The option parser with its response files, fuzzed under Wine: it needs the
// whole session, which does not build natively. A seeded mutator changes the
// inputs of the corpus (a command line and the response files it names) and
// parses each in a fresh session; a driver error is an answer, anything else
// that escapes, or a crash, is a finding. The input being parsed is written
// to the findings folder first, so a crash leaves it behind.
//
//   fuzz_options.exe --corpus DIR --findings DIR (--runs N | --seconds S) [--seed N]
//
// Corpus files: the command line, then each response file ("r0.rsp",
// "r1.rsp", ...) behind a byte 0x1E.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "session/Bcc32Compiler.h"
#include "session/OptionTable.h"
#include "session/TextSink.h"

namespace {

constexpr char Separator = '\x1E';
constexpr size_t MaxInput = 1 << 16;

class TFuzzSession : public TCompiler {
public:
    TFuzzSession() : TCompiler(false), FEvents(Events()) { SetEvents(&FEvents); }

private:
    // A help request is no end of the fuzz run.
    struct TQuietHelp : TForwardingEvents {
        using TForwardingEvents::TForwardingEvents;
        void ShowHelp(const std::string&) override {}
    } FEvents;
};

struct TSettings {
    std::string Corpus;
    std::string Findings;
    long long Runs = -1;
    long long Seconds = -1;
    unsigned Seed = 1;
};

std::string ReadWhole(const std::string& Name) {
    std::string data;
    if (FILE* f = std::fopen(Name.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            data.append(buffer, n);
        std::fclose(f);
    }
    return data;
}

void WriteWhole(const std::string& Name, const std::string& Data) {
    if (FILE* f = std::fopen(Name.c_str(), "wb")) {
        std::fwrite(Data.data(), 1, Data.size(), f);
        std::fclose(f);
    }
}

std::vector<std::string> LoadCorpus(const std::string& Folder) {
    std::vector<std::string> inputs;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((Folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return inputs;
    do
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            inputs.push_back(ReadWhole(Folder + "\\" + found.cFileName));
    while (FindNextFileA(search, &found));
    FindClose(search);
    return inputs;
}

// Pieces the parser gives meaning to: option names of the table, response
// file references, quotes, blanks, list separators, line ends, marks.
std::vector<std::string> Tokens() {
    std::vector<std::string> tokens = {"@r0.rsp",
                                       "+r0.rsp",
                                       "+r1.rsp",
                                       "@r1.rsp",
                                       "@missing",
                                       "\"",
                                       " ",
                                       "\t",
                                       ";",
                                       "\r\n",
                                       std::string(1, '\0'),
                                       "\xEF\xBB\xBF",
                                       "/",
                                       "-",
                                       "x.cpp",
                                       "a.obj",
                                       "..\\",
                                       "\"a b\"",
                                       "-c",
                                       "-I",
                                       "-D",
                                       "-o",
                                       "-n",
                                       "-FI",
                                       "-H="};
    for (const TOptionRow& row : OptionTable())
        tokens.push_back(row.Name);
    return tokens;
}

class TMutator {
public:
    TMutator(unsigned Seed, std::vector<std::string> Corpus)
        : FRandom(Seed), FCorpus(std::move(Corpus)), FTokens(Tokens()) {
        if (FCorpus.empty())
            FCorpus.push_back("-c x.cpp");
    }

    std::string Next() {
        std::string input = Pick(FCorpus);
        int steps = 1 + Below(8);
        for (int i = 0; i < steps; ++i)
            Mutate(input);
        if (input.size() > MaxInput)
            input.resize(MaxInput);
        return input;
    }

    const std::vector<std::string>& Corpus() const { return FCorpus; }

private:
    size_t Below(size_t Bound) { return Bound ? FRandom() % Bound : 0; }
    const std::string& Pick(const std::vector<std::string>& From) {
        return From[Below(From.size())];
    }

    void Mutate(std::string& Input) {
        size_t at = Below(Input.size() + 1);
        switch (Below(7)) {
        case 0: // a random byte
            Input.insert(at, 1, char(Below(256)));
            break;
        case 1: // a byte changed
            if (!Input.empty())
                Input[Below(Input.size())] ^= char(1 << Below(8));
            break;
        case 2: // a stretch removed
            Input.erase(at, Below(16));
            break;
        case 3: // a stretch repeated
            if (at < Input.size()) {
                std::string piece = Input.substr(at, 1 + Below(32));
                for (size_t n = Below(64); n-- > 0;)
                    Input.insert(at, piece);
            }
            break;
        case 4: // a token of the parser
            Input.insert(at, Pick(FTokens));
            break;
        case 5: // a response file added
            Input += Separator + Pick(FTokens) + " " + Pick(FTokens);
            break;
        default: // a piece of another input
        {
            const std::string& other = Pick(FCorpus);
            size_t from = Below(other.size() + 1);
            Input.insert(at, other.substr(from, Below(64)));
        }
        }
    }

    std::mt19937 FRandom;
    std::vector<std::string> FCorpus;
    std::vector<std::string> FTokens;
};

// Parses one input in a fresh session; false when it ended in anything but
// a driver error.
bool Parse(const std::string& Input, const std::string& Scratch) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = Input.find(Separator, start);
        parts.push_back(Input.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (size_t i = 1; i < parts.size(); ++i)
        WriteWhole(Scratch + "\\r" + std::to_string(i - 1) + ".rsp", parts[i]);
    // A command line is a C string.
    std::string commandLine = parts[0].substr(0, parts[0].find('\0'));
    TStringSink out, err;
    try {
        TFuzzSession session;
        session.SetOutput(out, err);
        session.ParseCommandLine(commandLine);
        for (int i = 0; i < session.FileCount(); ++i)
            if (session.GetFile(i)->FileName.empty())
                throw std::logic_error("a listed file without a name");
    } catch (const std::logic_error& error) {
        std::fprintf(stderr, "finding: %s\n", error.what());
        return false;
    } catch (const std::exception&) {
        // A driver error: the entry prints it and exits with 1.
    } catch (...) {
        std::fprintf(stderr, "finding: an exception that is no driver error\n");
        return false;
    }
    for (size_t i = 1; i < parts.size(); ++i)
        DeleteFileA((Scratch + "\\r" + std::to_string(i - 1) + ".rsp").c_str());
    return true;
}

bool ReadSettings(int argc, char** argv, TSettings& Settings) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i], value = argv[i + 1];
        if (name == "--corpus")
            Settings.Corpus = value;
        else if (name == "--findings")
            Settings.Findings = value;
        else if (name == "--runs")
            Settings.Runs = std::stoll(value);
        else if (name == "--seconds")
            Settings.Seconds = std::stoll(value);
        else if (name == "--seed")
            Settings.Seed = unsigned(std::stoul(value));
        else
            return false;
    }
    return !Settings.Corpus.empty() && !Settings.Findings.empty() &&
           (Settings.Runs >= 0 || Settings.Seconds >= 0);
}

} // namespace

int main(int argc, char** argv) {
    TSettings settings;
    if (!ReadSettings(argc, argv, settings)) {
        std::fprintf(stderr, "usage: fuzz_options --corpus DIR --findings DIR "
                             "(--runs N | --seconds S) [--seed N]\n");
        return 2;
    }
    // Response files are written beside the findings, the parse runs there.
    std::string scratch = settings.Findings + "\\scratch";
    CreateDirectoryA(scratch.c_str(), nullptr);
    SetCurrentDirectoryA(scratch.c_str());
    const std::string current = settings.Findings + "\\current.bin";

    TMutator mutator(settings.Seed, LoadCorpus(settings.Corpus));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(settings.Seconds);
    long long runs = 0;
    // The corpus itself first, then mutations.
    for (const std::string& input : mutator.Corpus()) {
        WriteWhole(current, input);
        if (!Parse(input, scratch))
            return 1;
        ++runs;
    }
    for (long long i = 0;; ++i) {
        if (settings.Runs >= 0 ? i >= settings.Runs : std::chrono::steady_clock::now() >= until)
            break;
        std::string input = mutator.Next();
        WriteWhole(current, input);
        if (!Parse(input, scratch)) {
            WriteWhole(settings.Findings + "\\finding-" + std::to_string(i) + ".bin", input);
            return 1;
        }
        ++runs;
    }
    DeleteFileA(current.c_str());
    std::printf("%lld passed, 0 failed\n", runs);
    return 0;
}
