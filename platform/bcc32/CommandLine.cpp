/*
 * Sorts arguments into sources, the program's own options and options for the library. Parser
 * takes them in order, reading response files in place, and Finish must come last, because the
 * meaning of -o depends on how many sources were found.
 */
#include "CommandLine.h"

#include "Options.h"

namespace stage {
namespace {

bool IsHelpSwitch(const std::string& Arg) {
    return Arg == "-h" || Arg == "-?" || Arg == "--help";
}

std::string Unquoted(const std::string& Value) {
    std::string result;
    for (char c : Value)
        if (c != '"')
            result.push_back(c);
    return result;
}

std::string FolderOf(const std::string& Path) {
    size_t slash = Path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : Path.substr(0, slash);
}

class Parser {
public:
    explicit Parser(const ResponseFileReader& Reader) : FReader(Reader) {}

    void Parse(const std::vector<std::string>& Arguments, int Nesting) {
        for (const auto& written : Arguments)
            Argument(written, Nesting);
    }

    Bcc32Command Finish() {
        // With several sources "-oout\a.obj" stands only for the folder out, and -n, if given,
        // wins. With one source the whole name is used.
        if (FCommand.Sources.size() > 1 && !FOutput.empty() && FCommand.ObjectDir.empty())
            FCommand.ObjectDir = FolderOf(FOutput);
        else if (FCommand.Sources.size() <= 1)
            FCommand.ObjectName = FOutput;
        return std::move(FCommand);
    }

private:
    void Argument(const std::string& Written, int Nesting) {
        // An argument quoted as a whole is classified by what it quotes.
        bool enclosed = Written.size() > 1 && Written.front() == '"' && Written.back() == '"';
        std::string arg = enclosed ? Written.substr(1, Written.size() - 2) : Written;
        if (arg.empty())
            return;
        if (arg[0] == '@') {
            // Eight nested levels are read; a deeper or unreadable file is dropped without a
            // message.
            std::string text;
            // A response file may not name itself, directly or not, forever.
            if (Nesting < 8 && FReader(Unquoted(arg.substr(1)), text))
                Parse(SplitOptionText(text), Nesting + 1);
            return;
        }
        // A name that begins with "/" is therefore taken as an option, not as a source.
        if (arg[0] != '-' && arg[0] != '/') {
            FCommand.Sources.push_back(Unquoted(arg));
            return;
        }
        // Only the copy is changed, for the comparisons below; an option handed on is added as
        // Written, with its own slash and quotes.
        arg[0] = '-';
        if (IsHelpSwitch(arg))
            FCommand.Help = true;
        else if (arg.compare(0, 2, "-o") == 0)
            FOutput = Unquoted(arg.substr(2));
        else if (arg.compare(0, 2, "-n") == 0)
            FCommand.ObjectDir = Unquoted(arg.substr(2));
        else {
            FCommand.Quiet |= arg == "-q";
            if (!FCommand.CompilerOptions.empty())
                FCommand.CompilerOptions += ' ';
            FCommand.CompilerOptions += Written;
        }
    }

    const ResponseFileReader& FReader;
    Bcc32Command FCommand;
    std::string FOutput;
};

} // namespace

Bcc32Command ParseBcc32Arguments(const std::vector<std::string>& Arguments,
                                 const ResponseFileReader& ReadResponseFile) {
    Parser parser(ReadResponseFile);
    parser.Parse(Arguments, 0);
    return parser.Finish();
}

std::vector<std::string> ProcessArguments(const char* CommandLine) {
    std::vector<std::string> args = SplitOptionText(CommandLine ? CommandLine : "");
    // A raw Windows command line begins with the program's name, which is not an argument to
    // parse.
    if (!args.empty())
        args.erase(args.begin());
    return args;
}

} // namespace stage
