#include "session/OptionTable.h"

#include "session/Bcc32Compiler.h"
#include "session/FileNames.h"

namespace {

using M = TOptionMatch;
using V = TOptionValue;
using F = TOptionFate;

void NoEffect(TOptionUse&) {
}
void RequestHelp(TOptionUse& Use) {
    Use.Args.Help = true;
}

// A switch that a trailing "-" at Position turns off again (-verbose-).
bool SwitchState(const std::string& Arg, size_t Position) {
    return Arg.size() <= Position || Arg[Position] != '-';
}

void AddExcludedFromPch(TOptionUse& Use) {
    Use.Session.FPchExcluded->Add(HashString(Use.Value), Use.Value, 1);
}

// Sorted by name in byte order; OptionTableTest checks it.
const std::vector<TOptionRow> Rows = {
    {"--help", M::Exact, V::None, F::Consumed, RequestHelp},
    {"--ignoredefopt", M::Exact, V::None, F::Consumed, NoEffect},
    {"-?", M::Exact, V::None, F::Consumed, RequestHelp},
    {"-B", M::Prefix, V::None, F::Kept,
     [](TOptionUse& Use) {
         Use.Args.SeenB = true;
         Use.Args.AsmOnly = false;
     }},
    {"-D", M::Prefix, V::QuotesRemoved, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FDefines.push_back(Use.Value); }},
    {"-FI", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FForceIncludes.push_back(Use.Value); }},
    {"-H=", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) {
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
    {"-automake", M::Prefix, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FAutoMake = SwitchState(Use.Arg, 9); }},
    {"-h", M::Exact, V::None, F::Consumed, RequestHelp},
    {"-headerprotect", M::Prefix, V::None, F::Consumed, NoEffect},
    {"-jb", M::Exact, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FStopOnError = true; }},
    {"-n", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) { Use.Session.SetObjectDir(Use.Value); }},
    {"-o", M::Prefix, V::Unquoted, F::Consumed,
     [](TOptionUse& Use) {
         Use.Args.OutputName = ExpandOptionalPath(Use.Session.FCurrentDir, Use.Value);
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
    {"-verbose", M::Prefix, V::None, F::Consumed,
     [](TOptionUse& Use) { Use.Session.FVerbose = SwitchState(Use.Arg, 8); }},
};

bool Matches(const TOptionRow& Row, const std::string& Arg) {
    return Row.Match == M::Exact ? Arg == Row.Name : StartsWith(Row.Name, Arg);
}

} // namespace

const std::vector<TOptionRow>& OptionTable() {
    return Rows;
}

const TOptionRow* FindOption(const std::string& Arg) {
    const TOptionRow* best = nullptr;
    for (const TOptionRow& row : Rows)
        if (Matches(row, Arg) &&
            (!best || std::string(row.Name).size() > std::string(best->Name).size()))
            best = &row;
    return best;
}

std::string OptionValue(const TOptionRow& Row, const std::string& Arg) {
    std::string value = Arg.substr(std::min(Arg.size(), std::string(Row.Name).size()));
    switch (Row.ValueForm) {
    case V::None:
        return value;
    case V::Unquoted:
        return Unquote(value);
    case V::QuotesRemoved:
        return RemoveQuotes(value);
    }
    return value;
}
