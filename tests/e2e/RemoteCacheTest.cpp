// The compile cache with a build-cache server end to end on both back ends: a
// run with the server shows, returns and leaves what the same run without any
// cache shows, returns and leaves in the same place, whatever the server does
// (a fault of the server adds one warning, nothing else); the report counts
// what came from the server, and credentials are shown nowhere.
#include <windows.h>

#include <wincrypt.h>

#include <algorithm>
#include <tuple>

#include "CompilerRunFixture.h"
#include "RunComparison.h"
#include "TestServers.h"

using namespace ferrule::test;

namespace {

using Strings = std::vector<std::string>;

// The report's cache figures of one run.
struct TCacheCounts {
    int64_t Hits = 0;
    int64_t Misses = 0;
    int64_t Stored = 0;
    int64_t RemoteHits = 0;

    bool operator==(const TCacheCounts& Other) const {
        return Hits == Other.Hits && Misses == Other.Misses && Stored == Other.Stored &&
               RemoteHits == Other.RemoteHits;
    }
};

void PrintTo(const TCacheCounts& Counts, std::ostream* Out) {
    *Out << "{hits " << Counts.Hits << ", misses " << Counts.Misses << ", stored " << Counts.Stored
         << ", from the server " << Counts.RemoteHits << "}";
}

// The sources of a checkout, with fixed dates in March 2024 (Day), so that two
// set-ups give the same objects byte for byte. d.cpp warns, warn.cpp's header
// warns, bad.cpp fails.
const std::pair<const char*, const char*> ProjectFiles[] = {
    {"a.cpp", "#include \"h.h\"\nint a_value = H_VALUE;\n"},
    {"c.cpp", "#include \"h.h\"\nint c_value;\n"},
    {"d.cpp", "#warning careful\nint d_value;\n"},
    {"e.cpp", "int e_value;\n"},
    {"warn.cpp", "#include \"warn.h\"\nint warn_value;\n"},
    {"bad.cpp", "int b_value;\n#error broken\n"},
    {"inc\\h.h", "#define H_VALUE 1\n"},
    {"inc\\warn.h", "\n#warning in a header\n"},
};

// Five sources that compile, and the same with one that fails among them.
const std::string Sources = "-Iinc a.cpp c.cpp d.cpp e.cpp warn.cpp";
const std::string WithAnError = "-Iinc a.cpp bad.cpp c.cpp d.cpp e.cpp warn.cpp";
const Strings AllFive = {"a.cpp", "c.cpp", "d.cpp", "e.cpp", "warn.cpp"};

const char* const CacheVariables[] = {
    "FERRULECC_CACHE",
    "FERRULECC_CACHE_BASE",
    "FERRULECC_CACHE_SIZE",
    "FERRULECC_CACHE_REMOTE",
    "FERRULECC_CACHE_REMOTE_READONLY",
    "FERRULECC_CACHE_REMOTE_HEADER",
    "FERRULECC_CACHE_REMOTE_TIMEOUT",
};

// Every file below Folder, by its path.
Strings PathsBelow(const std::string& Folder) {
    Strings paths;
    for (const std::string& name : FilesIn(Folder))
        paths.push_back(Folder + "\\" + name);
    for (const std::string& name : FilesIn(Folder, true)) {
        const Strings below = PathsBelow(Folder + "\\" + name);
        paths.insert(paths.end(), below.begin(), below.end());
    }
    return paths;
}

// The path of a URL ("http://user:password@host:port/path" -> "/path").
std::string PathOf(const std::string& Url) {
    const size_t path = Url.find('/', Url.find("://") + 3);
    return path == std::string::npos ? "" : Url.substr(path);
}

// The lines of Text that hold Part.
Strings LinesWith(const std::string& Text, const std::string& Part) {
    Strings found;
    for (const std::string& line : Lines(Text))
        if (line.find(Part) != std::string::npos)
            found.push_back(line);
    return found;
}

// Text without the line Line (and its line end).
std::string WithoutLine(const std::string& Text, const std::string& Line) {
    std::string rest;
    for (const std::string& line : Lines(Text))
        if (line != Line)
            rest += line + "\r\n";
    return rest;
}

// RFC 4648's base64, by the system's encoder: the form of basic credentials.
std::string Base64Of(const std::string& Bytes) {
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    const BYTE* data = reinterpret_cast<const BYTE*>(Bytes.data());
    if (!CryptBinaryToStringA(data, DWORD(Bytes.size()), flags, nullptr, &size))
        return "";
    std::string text(size, '\0');
    CryptBinaryToStringA(data, DWORD(Bytes.size()), flags, &text[0], &size);
    text.resize(size);
    return text;
}

} // namespace

class RemoteCacheRun : public CompilerRun {
protected:
    void SetUp() override {
        ASSERT_TRUE(Server.Running())
            << "no cache server: CTest starts it (tests/cache/CacheServer.sh start "
            << FERRULE_CACHE_SERVER << ")";
    }

    // The project's files below Folder ("" or "one\\").
    void WriteCheckout(const std::string& Folder, int Day = 1) {
        for (const auto& [name, text] : ProjectFiles) {
            Project.Write(Folder + name, text);
            Project.SetTime(Folder + name, 2024, 3, Day, 12);
        }
    }

    // A local store of the project's, empty until a run uses it.
    std::string Store(const std::string& Name) const { return Project / ("store-" + Name); }

    // Runs ferrulecc of the back end in Folder with Arguments, the report
    // going to the project's r.json and none of the machine's cache variables
    // set; what it left in Folder, the sources it compiled and the report.
    TRunResult RunAt(const std::string& Folder, const std::string& Arguments,
                     EnvironmentOverrides Env = {}) {
        for (const char* name : CacheVariables)
            Env.insert(Env.begin(), {name, ""});
        if (Project.Exists("r.json"))
            Project.Remove("r.json");
        const ProgramResult run =
            RunTracedIn(Folder,
                        "\"" + DistDir(Backend) + "\\ferrulecc.exe\" -report=\"" +
                            (Project / "r.json") + "\" " + Arguments,
                        Env);
        Compiled.clear();
        for (const std::string& source : CompiledSources())
            Compiled.push_back(source.substr(source.find_last_of('\\') + 1));
        Report = Project.Exists("r.json") ? Project.Read("r.json") : "";
        Counts = {JsonNumber(Report, "cache_hits"), JsonNumber(Report, "cache_misses"),
                  JsonNumber(Report, "cache_stored"), JsonNumber(Report, "cache_remote_hits")};
        return Collected(run, Folder);
    }
    TRunResult Uncached(const std::string& Folder, const std::string& Arguments,
                        EnvironmentOverrides Env = {}) {
        return RunAt(Folder, Arguments, std::move(Env));
    }
    // With the local store Local and the server Url.
    TRunResult Cached(const std::string& Folder, const std::string& Local, const std::string& Url,
                      const std::string& Arguments, EnvironmentOverrides Env = {}) {
        return RunAt(Folder, "-cache=\"" + Local + "\" -cache-remote=" + Url + " " + Arguments,
                     std::move(Env));
    }

    // The files the server keeps below the base URL Url.
    size_t ServerFiles(const std::string& Url) const {
        return CountFilesBelow(Server.StoredFile(PathOf(Url)));
    }

    // With is Without with one warning more, about the server ShownUrl and
    // holding Reason.
    void ExpectSameRunWithOneWarning(const TRunResult& With, const TRunResult& Without,
                                     const std::string& ShownUrl, const std::string& Reason) {
        const Strings warnings = LinesWith(With.Err, "Cache server");
        ASSERT_EQ(warnings.size(), 1u) << With.Err;
        EXPECT_EQ(warnings[0].rfind("Warning W0000: Cache server " + ShownUrl + " ", 0), 0u)
            << warnings[0];
        EXPECT_NE(warnings[0].find(Reason), std::string::npos) << warnings[0];
        TRunResult rest = With;
        rest.Err = WithoutLine(With.Err, warnings[0]);
        ExpectSameRun(rest, Without);
    }

    TCacheServer Server;
    char Backend = 'x';
    // Of the last run.
    Strings Compiled;
    TCacheCounts Counts;
    std::string Report;
};

// How the second checkout reads the server.
enum class TReading { ReadWrite, ReadOnly };

class CheckoutFromServer : public RemoteCacheRun,
                           public testing::WithParamInterface<std::tuple<TReading, char>> {
protected:
    void SetUp() override {
        RemoteCacheRun::SetUp();
        Backend = std::get<1>(GetParam());
    }
};

// CI fills the server from one checkout; a developer's checkout at another
// path, with a store of its own that is empty, gets every source from it.
TEST_P(CheckoutFromServer, GetsEverySourceFromTheServer) {
    const std::string url = Server.Url();
    WriteCheckout("one\\", 1);
    WriteCheckout("two\\", 2);
    auto base = [&](const std::string& Folder) {
        return "-cache-base=\"" + Project / Folder + "\" ";
    };
    Cached(Project / "one", Store("ci"), url, base("one") + Sources);
    ASSERT_EQ(Counts, (TCacheCounts{0, 5, 5, 0})) << Report;
    EXPECT_GT(JsonNumber(Report, "cache_bytes_up"), 0) << Report;
    const size_t filled = ServerFiles(url);
    // A result and an object for each source, the objects that are alike
    // once.
    EXPECT_GE(filled, 6u);

    const TRunResult without = Uncached(Project / "two", Sources);
    ASSERT_EQ(without.ExitCode, 0u) << without.Err;
    RemoveOutputs(Project / "two");
    const std::string readOnly =
        std::get<0>(GetParam()) == TReading::ReadOnly ? "-cache-remote-readonly " : "";
    const std::string developer = readOnly + base("two") + Sources;
    const TRunResult with = Cached(Project / "two", Store("developer"), url, developer);
    ExpectSameRun(with, without);
    EXPECT_EQ(Compiled, Strings{});
    EXPECT_EQ(Counts, (TCacheCounts{5, 0, 0, 5})) << Report;
    EXPECT_GT(JsonNumber(Report, "cache_bytes_down"), 0) << Report;
    EXPECT_EQ(JsonNumber(Report, "cache_bytes_up"), 0) << Report;
    EXPECT_EQ(ServerFiles(url), filled);

    // The objects written from the server are fresh where they are.
    const TRunResult automake =
        Cached(Project / "two", Store("developer"), url, "-automake " + developer);
    EXPECT_EQ(automake.ExitCode, 0u) << automake.Err;
    EXPECT_EQ(Compiled, Strings{});
    EXPECT_EQ(Counts, (TCacheCounts{0, 0, 0, 0})) << Report;

    // The server's hits were kept in the local store: they are had without
    // it.
    RemoveOutputs(Project / "two");
    const std::string gone = "http://127.0.0.1:" + std::to_string(TFakeServer::ClosedPort());
    ExpectSameRun(Cached(Project / "two", Store("developer"), gone, developer), without);
    EXPECT_EQ(Counts, (TCacheCounts{5, 0, 0, 0})) << Report;
}

INSTANTIATE_TEST_SUITE_P(RemoteCache, CheckoutFromServer,
                         testing::Combine(testing::Values(TReading::ReadWrite, TReading::ReadOnly),
                                          testing::Values('x', 'p')),
                         [](const testing::TestParamInfo<CheckoutFromServer::ParamType>& Info) {
                             return std::string(std::get<0>(Info.param) == TReading::ReadOnly
                                                    ? "ReadOnly"
                                                    : "ReadWrite") +
                                    "_" + std::get<1>(Info.param);
                         });

// Read-only by the option or by its variable.
struct TReadOnlyCase {
    const char* Name;
    const char* Option;
    const char* Variable;
};

const TReadOnlyCase ReadOnlyCases[] = {
    {"Option", "-cache-remote-readonly ", ""},
    {"Variable", "", "1"},
};

class ReadOnlyServer : public RemoteCacheRun,
                       public testing::WithParamInterface<std::tuple<TReadOnlyCase, char>> {
protected:
    void SetUp() override {
        RemoteCacheRun::SetUp();
        Backend = std::get<1>(GetParam());
    }
};

TEST_P(ReadOnlyServer, GetsNothingUploaded) {
    const TReadOnlyCase& testCase = std::get<0>(GetParam());
    const std::string url = Server.Url();
    WriteCheckout("");
    const TRunResult without = Uncached(Project.Path(), WithAnError);
    RemoveOutputs(Project.Path());
    const TRunResult with =
        Cached(Project.Path(), Store("developer"), url, testCase.Option + WithAnError,
               {{"FERRULECC_CACHE_REMOTE_READONLY", testCase.Variable}});
    ExpectSameRun(with, without);
    EXPECT_EQ(Sorted(Compiled),
              Sorted({"a.cpp", "bad.cpp", "c.cpp", "d.cpp", "e.cpp", "warn.cpp"}));
    // Kept in the local store, looked up on the server, nothing sent to it.
    EXPECT_EQ(Counts, (TCacheCounts{0, 6, 5, 0})) << Report;
    EXPECT_EQ(JsonNumber(Report, "cache_bytes_up"), 0) << Report;
    EXPECT_EQ(ServerFiles(url), 0u);
    const Strings requests = Server.Log(PathOf(url), 6);
    EXPECT_EQ(requests.size(), 6u);
    for (const std::string& request : requests)
        EXPECT_EQ(request.rfind("GET ", 0), 0u) << request;
}

INSTANTIATE_TEST_SUITE_P(RemoteCache, ReadOnlyServer,
                         testing::Combine(testing::ValuesIn(ReadOnlyCases),
                                          testing::Values('x', 'p')),
                         [](const testing::TestParamInfo<ReadOnlyServer::ParamType>& Info) {
                             return std::string(std::get<0>(Info.param).Name) + "_" +
                                    std::get<1>(Info.param);
                         });

// What the server does wrong.
enum class TFault {
    // Nothing listens on its port.
    Refused,
    // It answers the lookups (misses), and stops at the first upload.
    StoppedDuringTheRun,
    // It answers uploads of more than 1 KiB with 413 (nginx's /small/).
    UploadsTooLarge,
    // It takes connections and never answers, past FERRULECC_CACHE_REMOTE_TIMEOUT.
    NeverAnswers,
    // It has every source's result, and every blob damaged.
    BlobsDamaged,
};

struct TFaultCase {
    const char* Name;
    TFault Fault;
    // A part of the one warning.
    const char* Reason;
};

void PrintTo(const TFaultCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

const TFaultCase FaultCases[] = {
    {"Refused", TFault::Refused, "refused"},
    {"StoppedDuringTheRun", TFault::StoppedDuringTheRun, "not used for the rest of the run"},
    {"UploadsTooLarge", TFault::UploadsTooLarge, "413"},
    {"NeverAnswers", TFault::NeverAnswers, "in time"},
    {"BlobsDamaged", TFault::BlobsDamaged, "digest"},
};

// In one process, and with every source in a worker.
struct TProcesses {
    const char* Name;
    const char* Option;
    const char* WorkersOnly;
};

void PrintTo(const TProcesses& Processes, std::ostream* Out) {
    *Out << Processes.Name;
}

const TProcesses ProcessModes[] = {
    {"OneProcess", "-parallel=1 ", ""},
    {"Workers", "-parallel=4 ", "1"},
};

class FaultyServer : public RemoteCacheRun,
                     public testing::WithParamInterface<std::tuple<TFaultCase, TProcesses, char>> {
protected:
    void SetUp() override {
        RemoteCacheRun::SetUp();
        Backend = std::get<2>(GetParam());
    }
};

TEST_P(FaultyServer, LeavesTheRunAsWithoutTheCacheWithOneWarning) {
    const TFaultCase& testCase = std::get<0>(GetParam());
    const TProcesses& processes = std::get<1>(GetParam());
    const std::string arguments = processes.Option + WithAnError;
    const EnvironmentOverrides env = {{"FERRULECC_WORKERS_ONLY", processes.WorkersOnly},
                                      {"FERRULECC_CACHE_REMOTE_TIMEOUT", "1"}};
    WriteCheckout("");
    const std::string notFound =
        "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    std::unique_ptr<TFakeServer> fake;
    std::string url;
    switch (testCase.Fault) {
    case TFault::Refused:
        url = "http://127.0.0.1:" + std::to_string(TFakeServer::ClosedPort()) + "/base";
        break;
    case TFault::StoppedDuringTheRun:
        fake = std::make_unique<TFakeServer>(notFound, "HEAD ");
        url = fake->Url() + "/base";
        break;
    case TFault::UploadsTooLarge:
        url = Server.Url("/small");
        break;
    case TFault::NeverAnswers:
        fake = std::make_unique<TFakeServer>();
        url = fake->Url() + "/base";
        break;
    case TFault::BlobsDamaged: {
        url = Server.Url();
        Cached(Project.Path(), Store("ci"), url, arguments, env);
        ASSERT_EQ(Counts, (TCacheCounts{0, 6, 5, 0})) << Report;
        const Strings blobs = PathsBelow(Server.StoredFile(PathOf(url) + "/cas"));
        ASSERT_FALSE(blobs.empty());
        for (const std::string& blob : blobs) {
            HANDLE file =
                CreateFileA(blob.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE) << blob;
            DWORD written = 0;
            WriteFile(file, "damaged", 7, &written, nullptr);
            CloseHandle(file);
        }
        RemoveOutputs(Project.Path());
        break;
    }
    }
    const TRunResult without = Uncached(Project.Path(), arguments, env);
    EXPECT_EQ(without.ExitCode, 1u);
    RemoveOutputs(Project.Path());
    const TRunResult with = Cached(Project.Path(), Store("developer"), url, arguments, env);
    ExpectSameRunWithOneWarning(with, without, url, testCase.Reason);
    EXPECT_EQ(Counts, (TCacheCounts{0, 6, 5, 0})) << Report;
    if (testCase.Fault == TFault::StoppedDuringTheRun) {
        EXPECT_TRUE(fake->Stopped()) << fake->Requests();
    }
    if (testCase.Fault == TFault::BlobsDamaged) {
        // The run sent the damaged blobs again: the next checkout reads them.
        RemoveOutputs(Project.Path());
        const TRunResult later = Cached(Project.Path(), Store("later"), url, arguments, env);
        ExpectSameRun(later, without);
        EXPECT_EQ(Counts, (TCacheCounts{5, 1, 0, 5})) << Report;
    }
}

INSTANTIATE_TEST_SUITE_P(RemoteCache, FaultyServer,
                         testing::Combine(testing::ValuesIn(FaultCases),
                                          testing::ValuesIn(ProcessModes),
                                          testing::Values('x', 'p')),
                         [](const testing::TestParamInfo<FaultyServer::ParamType>& Info) {
                             return std::string(std::get<0>(Info.param).Name) + "_" +
                                    std::get<1>(Info.param).Name + "_" + std::get<2>(Info.param);
                         });

// Credentials in the URL, or as a header line of the variable.
enum class TCredentials { InTheUrl, AsAHeader };

class ServerWithCredentials : public RemoteCacheRun,
                              public testing::WithParamInterface<std::tuple<TCredentials, char>> {
protected:
    void SetUp() override {
        RemoteCacheRun::SetUp();
        Backend = std::get<1>(GetParam());
    }

    // The URL the run gets and its environment, with Password.
    std::pair<std::string, EnvironmentOverrides> Access(const std::string& Shown,
                                                        const std::string& Password) const {
        if (std::get<0>(GetParam()) == TCredentials::AsAHeader)
            return {Shown,
                    {{"FERRULECC_CACHE_REMOTE_HEADER",
                      "Authorization: Basic " + Base64Of("ferrule:" + Password)}}};
        return {"http://ferrule:" + Password + "@" + Shown.substr(7) + "/", {}};
    }

    // Neither the password nor the header's value is in what the run showed
    // or wrote: its output, its report, its local store.
    void ExpectNoSecretIn(const TRunResult& Run, const std::string& Password,
                          const std::string& Local) {
        const std::string secrets[] = {Password, Base64Of("ferrule:" + Password)};
        for (const std::string& secret : secrets) {
            EXPECT_EQ(Run.Out.find(secret), std::string::npos) << Run.Out;
            EXPECT_EQ(Run.Err.find(secret), std::string::npos) << Run.Err;
            EXPECT_EQ(Report.find(secret), std::string::npos) << Report;
            for (const std::string& file : PathsBelow(Local))
                EXPECT_EQ(ReadWholeFile(file).find(secret), std::string::npos) << file;
        }
    }
};

TEST_P(ServerWithCredentials, HitsAndShowsThemNowhere) {
    const std::string shown = Server.Url("/auth");
    WriteCheckout("");
    const TRunResult without = Uncached(Project.Path(), Sources);
    RemoveOutputs(Project.Path());

    auto [url, env] = Access(shown, Server.Password);
    const TRunResult filling = Cached(Project.Path(), Store("ci"), url, Sources, env);
    ExpectSameRun(filling, without);
    EXPECT_EQ(Counts, (TCacheCounts{0, 5, 5, 0})) << Report;
    ExpectNoSecretIn(filling, Server.Password, Store("ci"));
    ASSERT_GT(ServerFiles(shown), 0u);

    RemoveOutputs(Project.Path());
    const TRunResult reading = Cached(Project.Path(), Store("developer"), url, Sources, env);
    ExpectSameRun(reading, without);
    EXPECT_EQ(Counts, (TCacheCounts{5, 0, 0, 5})) << Report;
    ExpectNoSecretIn(reading, Server.Password, Store("developer"));

    // A wrong password: the server refuses every request, which are misses,
    // and says so once.
    RemoveOutputs(Project.Path());
    const std::string wrong = "wrong" + Server.Password;
    auto [wrongUrl, wrongEnv] = Access(shown, wrong);
    const TRunResult refused = Cached(Project.Path(), Store("guess"), wrongUrl, Sources, wrongEnv);
    ExpectSameRunWithOneWarning(refused, without, shown, "401");
    EXPECT_EQ(Counts, (TCacheCounts{0, 5, 5, 0})) << Report;
    ExpectNoSecretIn(refused, wrong, Store("guess"));

    // The server's answer names no secret either: a server that is gone.
    RemoveOutputs(Project.Path());
    const std::string gone = "http://127.0.0.1:" + std::to_string(TFakeServer::ClosedPort());
    auto [goneUrl, goneEnv] = Access(gone, Server.Password);
    const TRunResult failed = Cached(Project.Path(), Store("gone"), goneUrl, Sources, goneEnv);
    ExpectSameRunWithOneWarning(failed, without, gone, "refused");
    ExpectNoSecretIn(failed, Server.Password, Store("gone"));
}

INSTANTIATE_TEST_SUITE_P(RemoteCache, ServerWithCredentials,
                         testing::Combine(testing::Values(TCredentials::InTheUrl,
                                                          TCredentials::AsAHeader),
                                          testing::Values('x', 'p')),
                         [](const testing::TestParamInfo<ServerWithCredentials::ParamType>& Info) {
                             return std::string(std::get<0>(Info.param) == TCredentials::AsAHeader
                                                    ? "AsAHeader"
                                                    : "InTheUrl") +
                                    "_" + std::get<1>(Info.param);
                         });

// -parallel=4 cold, then warm from another empty store, in the coordinator
// and workers or in workers only.
class ParallelWithServer : public RemoteCacheRun,
                           public testing::WithParamInterface<std::tuple<TProcesses, char>> {
protected:
    void SetUp() override {
        RemoteCacheRun::SetUp();
        Backend = std::get<1>(GetParam());
    }
};

TEST_P(ParallelWithServer, FillsAndReads) {
    const TProcesses& processes = std::get<0>(GetParam());
    const std::string url = Server.Url();
    const std::string arguments = "-parallel=4 " + WithAnError;
    const EnvironmentOverrides env = {{"FERRULECC_WORKERS_ONLY", processes.WorkersOnly}};
    WriteCheckout("");
    const TRunResult without = Uncached(Project.Path(), arguments, env);
    RemoveOutputs(Project.Path());

    ExpectSameRun(Cached(Project.Path(), Store("cold"), url, arguments, env), without);
    EXPECT_EQ(Counts, (TCacheCounts{0, 6, 5, 0})) << Report;
    EXPECT_GT(JsonNumber(Report, "cache_bytes_up"), 0) << Report;

    RemoveOutputs(Project.Path());
    ExpectSameRun(Cached(Project.Path(), Store("warm"), url, arguments, env), without);
    EXPECT_EQ(Compiled, Strings{"bad.cpp"});
    EXPECT_EQ(Counts, (TCacheCounts{5, 1, 0, 5})) << Report;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ParallelWithServer,
    testing::Combine(testing::Values(TProcesses{"CoordinatorAndWorkers", "-parallel=4 ", ""},
                                     TProcesses{"WorkersOnly", "-parallel=4 ", "1"}),
                     testing::Values('x', 'p')),
    [](const testing::TestParamInfo<ParallelWithServer::ParamType>& Info) {
        return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param);
    });

// URLs that cannot be parsed; the one with credentials must not show them.
const char* const BadUrls[] = {
    "ftp://127.0.0.1/cache",
    "http://",
    "http://127.0.0.1:99999/cache",
    "http://[::1/cache",
    "http://ferrule:s3cret@127.0.0.1:port/cache",
};

class UnparsableUrl : public RemoteCacheRun,
                      public testing::WithParamInterface<std::tuple<const char*, char>> {
protected:
    void SetUp() override {
        RemoteCacheRun::SetUp();
        Backend = std::get<1>(GetParam());
    }
};

TEST_P(UnparsableUrl, IsAnErrorInTheOptionAndAWarningInTheVariable) {
    const std::string url = std::get<0>(GetParam());
    WriteCheckout("");
    const TRunResult option = RunAt(Project.Path(), "-cache=\"" + Store("local") +
                                                        "\" -cache-remote=" + url + " " + Sources);
    EXPECT_EQ(option.ExitCode, 1u);
    const Strings errors = LinesWith(option.Out + option.Err, "-cache-remote=");
    EXPECT_EQ(errors.size(), 1u) << option.Out << option.Err;
    EXPECT_EQ(option.Outputs.size(), 0u);
    EXPECT_EQ((option.Out + option.Err).find("s3cret"), std::string::npos);

    // In the variable: a warning, and the run goes on with the local store
    // alone.
    const TRunResult without = Uncached(Project.Path(), Sources);
    RemoveOutputs(Project.Path());
    const TRunResult variable =
        RunAt(Project.Path(), "-cache=\"" + Store("local") + "\" " + Sources,
              {{"FERRULECC_CACHE_REMOTE", url}});
    const Strings warnings = LinesWith(variable.Err, "FERRULECC_CACHE_REMOTE");
    ASSERT_EQ(warnings.size(), 1u) << variable.Err;
    EXPECT_EQ(warnings[0].rfind("Warning W0000: ", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[0].find("s3cret"), std::string::npos);
    TRunResult rest = variable;
    rest.Err = WithoutLine(variable.Err, warnings[0]);
    ExpectSameRun(rest, without);
    EXPECT_EQ(Counts, (TCacheCounts{0, 5, 5, 0})) << Report;
    EXPECT_EQ(JsonNumber(Report, "cache_bytes_up") + JsonNumber(Report, "cache_bytes_down"), 0);
}

INSTANTIATE_TEST_SUITE_P(RemoteCache, UnparsableUrl,
                         testing::Combine(testing::ValuesIn(BadUrls), testing::Values('x', 'p')));
