#include "session/OptionTable.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "Utils.h"
#include "cache/RemoteUrl.h"
#include "session/Bcc32Compiler.h"

namespace {

using M = TOptionMatch;
using V = TOptionValue;
using F = TOptionFate;

// For options that are accepted but change nothing here; its rows are all Consumed, so the
// argument is dropped instead of reaching the compiler.
void NoEffect(TOptionUse&) {
}
// Only sets a flag: ParseCommandLine shows the help after the whole line, response files included,
// has been parsed.
void RequestHelp(TOptionUse& Use) {
    Use.Args.Help = true;
}

// A switch that a trailing "-" at Position turns off again (-verbose-).
bool SwitchState(const std::string& Arg, size_t Position) {
    // Position must equal the length of the option name: "-verbose" has 8 characters, so
    // "-verbose-" has its "-" at index 8 and gives false, while "-verbose" ends there and gives
    // true. The size test comes first so that the index is never past the end.
    return Arg.size() <= Position || Arg[Position] != '-';
}

void AddExcludedFromPch(TOptionUse& Use) {
    Use.Session.FPchExcluded->Add(HashString(Use.Value), Use.Value, 1);
}

// A decimal 32-bit number, 0 when the text is none.
uint32_t DecimalOrZero(const std::string& Text) {
    if (Text.empty())
        return 0;
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(Text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > UINT32_MAX)
        return 0;
    return static_cast<uint32_t>(value);
}

void SetCacheFolder(TOptionUse& Use, bool Off, bool DefaultStore, const std::string& Folder) {
    TCacheOptions& options = Use.Session.FCacheOptions;
    options.FolderGiven = true;
    options.Off = Off;
    options.DefaultStore = DefaultStore;
    options.Folder = Folder;
}

// Sorted by name in byte order; OptionTableTest checks it.
const std::vector<TOptionRow> Rows = {
    {"--help", M::Exact, V::None, F::Consumed, RequestHelp},
    {"--ignoredefopt", M::Exact, V::None, F::Consumed, NoEffect},
    {"--version", M::Exact, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FShowVersion = true; }},
    {"-?", M::Exact, V::None, F::Consumed, RequestHelp},
    {"-B", M::Prefix, V::None, F::Kept,
     [](TOptionUse& Use) {
         // SeenB makes the result independent of order: "-S -B" clears AsmOnly here, and in "-B
         // -S" the -S row finds SeenB set and leaves AsmOnly alone.
         Use.Args.SeenB = true;
         Use.Args.AsmOnly = false;
     }},
    {"-D", M::Prefix, V::QuotesRemoved, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FDefines.push_back(Use.Value); }},
    {"-FI", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FForceIncludes.push_back(Use.Value); }},
    {"-H=", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) {
         // Two copies, because -pchH can lead FinishTopLevelArguments to clear HName, the default
         // for PchOutput, while HOption survives for the PchPrefix of a run without a managed
         // header.
         Use.Args.HName = Use.Value;
         Use.Args.HOption = Use.Value;
     }},
    {"-Hc", M::Exact, V::None, F::Kept, [](TOptionUse& Use) { Use.Args.HcIndex = Use.Index; }},
    {"-Hh", M::Prefix, V::None, F::Kept, [](TOptionUse& Use) { Use.Args.HhIndex = Use.Index; }},
    {"-Hu", M::Exact, V::None, F::Kept,
     [](TOptionUse& Use) {
         Use.Args.HuIndex = Use.Index;
         Use.Session.FUsePch = true;
     }},
    {"-I", M::Prefix, V::QuotesRemoved, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FIncludePaths.push_back(Use.Value); }},
    {"-L", M::Prefix, V::QuotesRemoved, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FLibraryPaths.push_back(Use.Value); }},
    {"-S", M::Prefix, V::None, F::Kept,
     [](TOptionUse& Use) {
         if (!Use.Args.SeenB)
             Use.Args.AsmOnly = true;
     }},
    {"-U", M::Prefix, V::QuotesRemoved, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FUndefines.push_back(Use.Value); }},
    {"-X", M::Exact, V::None, F::Consumed, NoEffect},
    {"-autolib=", M::Prefix, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FLibFile = Unquote(TrimControl(Use.Value)); }},
    {"-automake", M::Prefix, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FAutoMake = SwitchState(Use.Arg, 9); }},
    {"-cache", M::Exact, V::None, F::Consumed,
     [](TOptionUse& Use) { SetCacheFolder(Use, false, true, ""); }},
    {"-cache-", M::Exact, V::None, F::Consumed,
     [](TOptionUse& Use) { SetCacheFolder(Use, true, false, ""); }},
    {"-cache-base=", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) {
         Use.Session.FCacheOptions.BaseGiven = true;
         Use.Session.FCacheOptions.Base = Use.Value;
     }},
    {"-cache-clear", M::Exact, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FCacheOptions.Clear = true; }},
    {"-cache-remote-readonly", M::Exact, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FCacheOptions.RemoteReadOnly = true; }},
    {"-cache-remote=", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) {
         const TRemoteUrlParse parsed = ParseRemoteUrl(Use.Value);
         // The reason, not the text: a URL may carry a password.
         if (!parsed.Ok)
             throw std::runtime_error("Invalid value of option -cache-remote=: " + parsed.Error);
         Use.Session.FCacheOptions.RemoteGiven = true;
         Use.Session.FCacheOptions.Remote = Use.Value;
     }},
    {"-cache-size=", M::Prefix, V::None, F::Consumed,
     [](TOptionUse& Use) {
         if (!ParseCacheSize(Use.Value, Use.Session.FCacheOptions.Limit))
             throw std::runtime_error("Invalid value of option -cache-size=: \"" + Use.Value +
                                      "\"");
         Use.Session.FCacheOptions.LimitGiven = true;
     }},
    {"-cache-stats", M::Exact, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FCacheOptions.Stats = true; }},
    {"-cache-zero", M::Exact, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FCacheOptions.Zero = true; }},
    {"-cache=", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) { SetCacheFolder(Use, false, false, Use.Value); }},
    {"-h", M::Exact, V::None, F::Consumed, RequestHelp},
    {"-headerprotect", M::Prefix, V::None, F::Consumed, NoEffect},
    {"-jb", M::Exact, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FStopOnError = true; }},
    {"-messages=", M::Prefix, V::None, F::Consumed,
     [](TOptionUse& Use) {
         if (!ParseMessageStyle(Use.Value, Use.Session.FMessageStyle))
             throw std::runtime_error("Invalid value of option -messages=: \"" + Use.Value + "\"");
         Use.Session.FMessageStyleGiven = true;
     }},
    {"-n", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) { Use.Session.SetObjectDir(Use.Value); }},
    {"-o", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) {
         Use.Args.OutputName = ExpandOptionalPath(Use.Session.FCurrentDir, Use.Value);
     }},
    {"-parallel", M::Exact, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FParallel = TCompiler::AllProcessors; }},
    {"-parallel=", M::Prefix, V::None, F::Consumed,
     [](TOptionUse& Use) {
         Use.Session.FParallel = ParseWorkerCount(Use.Value);
         if (Use.Session.FParallel == 0)
             throw std::runtime_error("Invalid value of option -parallel=: \"" + Use.Value + "\"");
     }},
    {"-pch=", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) { Use.Args.PchHeader = Use.Value; }},
    {"-pchH", M::Prefix, V::None, F::Consumed, [](TOptionUse& Use) { Use.Args.IgnoreH = false; }},
    {"-pchH=", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) { Use.Args.PchOutput = Use.Value; }},
    {"-pchI", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FPchIncludes.push_back(Use.Value); }},
    {"-pchX", M::Prefix, V::Unquoted, F::Consumed, AddExcludedFromPch},
    // The form the help screen shows.
    {"-pchX=", M::Prefix, V::Unquoted, F::Consumed, AddExcludedFromPch},
    {"-q", M::Exact, V::None, F::Consumed, [](TOptionUse& Use) { Use.Session.FQuiet = true; }},
    {"-report", M::Exact, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FReportConsole = true; }},
    {"-report=", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FReportFile = Use.Value; }},
    {"-sendheaderfiles", M::Exact, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FSendHeaderFiles = true; }},
    {"-statuspipe=", M::Prefix, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FStatusPipe = DecimalOrZero(Use.Value); }},
    {"-tlib", M::Exact, V::None, F::Consumed, [](TOptionUse& Use) { Use.Session.FLibOnly = true; }},
    {"-trace=", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FTraceFile = Use.Value; }},
    {"-verbose", M::Prefix, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FVerbose = SwitchState(Use.Arg, 8); }},
};

bool Matches(const TOptionRow& Row, const std::string& Arg) {
    return Row.Match == M::Exact ? Arg == Row.Name : StartsWith(Row.Name, Arg);
}

} // namespace

int ParseWorkerCount(const std::string& Text) {
    if (Text.empty() || Text.size() > 9 ||
        Text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::atoi(Text.c_str());
}

uint32_t ParseHandleNumber(const std::string& Text) {
    return DecimalOrZero(Text);
}

const std::vector<TOptionRow>& OptionTable() {
    return Rows;
}

// Scans every row and needs no sorted order. For "-pchH=x" the five-character "-pchH" matches
// first and the six-character "-pchH=" then replaces it. Null makes ParseArgumentList keep the
// argument; a pointer returned stays valid because the table is constant.
const TOptionRow* FindOption(const std::string& Arg) {
    const TOptionRow* best = nullptr;
    for (const TOptionRow& row : Rows)
        if (Matches(row, Arg) &&
            (!best || std::string(row.Name).size() > std::string(best->Name).size()))
            best = &row;
    return best;
}

std::string OptionValue(const TOptionRow& Row, const std::string& Arg) {
    // The clamp keeps substr from throwing when Arg is shorter than the name, which cannot happen
    // for a row that FindOption matched to Arg.
    std::string value = Arg.substr(std::min(Arg.size(), std::string(Row.Name).size()));
    switch (Row.ValueForm) {
    case V::None:
        return value;
    case V::Unquoted:
        return Unquote(value);
    // Needed where quotes sit inside the value: -DX="a b" yields X=a b, whereas Unquoted would
    // leave the text as it is because it does not begin with a quote.
    case V::QuotesRemoved:
        return RemoveQuotes(value);
    }
    return value;
}
