#include <iterator>
#include <stdexcept>

#include "Utils.h"
#include "session/Bcc32Compiler.h"
#include "session/FileAccess.h"
#include "session/OptionTable.h"

namespace {

// "+" files may name each other; no real build nests this deep.
constexpr int MaxResponseDepth = 64;

std::string ReadWholeFile(const std::string& FileName) {
    HANDLE file = CreateFileA(FileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("Cannot open file \"" + FileName + "\". " +
                                 SystemErrorText(GetLastError()));
    std::string content;
    char buffer[16384];
    DWORD got = 0;
    BOOL ok;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0)
        content.append(buffer, got);
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok)
        throw std::runtime_error("Cannot read file \"" + FileName + "\". " +
                                 SystemErrorText(error));
    return content;
}

} // namespace

std::string ResponseFileText(const std::string& Content) {
    static const char Utf8Mark[] = "\xEF\xBB\xBF";
    std::string text = Content.compare(0, 3, Utf8Mark) == 0 ? Content.substr(3) : Content;
    // Lines joined with one blank; a zero byte would end the argument text.
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return text;
}

void TCompiler::ParseCommandLine(const std::string& CmdLine, TFileNames Names) {
    FIncludePaths.clear();
    FForceIncludes.clear();
    FFiles.clear();
    TStringList list;
    TCompilerArgs args;
    args.Names = Names;
    if (!CmdLine.empty())
        SplitCommandLine(&list, CmdLine.c_str(), false);
    ParseArguments(list, args, false);
    ListFiles(args);
    TransferPchOptions(args);
    if (!FPchOptions->PchHeader.empty())
        for (int index : {args.HuIndex, args.HhIndex, args.HcIndex})
            if (index >= 0 && index < static_cast<int>(list.size()))
                list[index].clear();
    FCompilerArgs = JoinStrings(list, " ");
    DeriveDependencyOptions(list);
    if (args.Help)
        ShowHelp("");
    FAsmOnly = args.AsmOnly;
    UpdatePchImportHooks();
    OptionsParsed();
}

void TCompiler::ParseArguments(TStringList& List, TCompilerArgs& Args, bool Nested) {
    ParseArgumentList(List, Args, Nested ? 1 : 0, 0);
    if (!Nested)
        FinishTopLevelArguments(Args);
}

// Base is where List's items will stand in the top-level list. The arguments
// that stay are gathered in a new list as the walk goes, so that consumed
// ones cost nothing to drop: a response file of many thousand names parses in
// linear time.
void TCompiler::ParseArgumentList(TStringList& List, TCompilerArgs& Args, int Depth, int Base) {
    TStringList kept;
    kept.reserve(List.size());
    for (std::string& item : List) {
        std::string arg = Unquote(item);
        if (arg.empty()) {
            kept.push_back(std::move(item));
            continue;
        }
        if (arg[0] == '/')
            arg[0] = '-';
        if (arg[0] == '+' || (arg[0] == '@' && Depth == 0)) {
            ExpandResponseFile(kept, Unquote(arg.substr(1)), Args, Depth, Base);
            continue;
        }
        if (arg[0] != '-') {
            AddFoundFileName(arg, Args);
            continue;
        }
        bool consumed = false;
        if (const TOptionRow* row = FindOption(arg)) {
            TOptionUse use{*this, Args, arg, OptionValue(*row, arg), Base + int(kept.size())};
            row->Apply(use);
            consumed = row->Fate == TOptionFate::Consumed;
        }
        if (!consumed)
            kept.push_back(std::move(item));
    }
    List.swap(kept);
}

// What the file leaves goes to the end of Kept, in its order.
void TCompiler::ExpandResponseFile(TStringList& Kept, const std::string& FileName,
                                   TCompilerArgs& Args, int Depth, int Base) {
    if (!IsExistingFile(FileName))
        return;
    if (Depth >= MaxResponseDepth)
        throw std::runtime_error("Response files nested more than " +
                                 std::to_string(MaxResponseDepth) + " deep at \"" + FileName +
                                 "\"");
    std::string text = ResponseFileText(ReadWholeFile(FileName));
    TStringList inner;
    SplitCommandLine(&inner, text.c_str(), false);
    if (inner.empty())
        return;
    ParseArgumentList(inner, Args, Depth + 1, Base + int(Kept.size()));
    Kept.insert(Kept.end(), std::make_move_iterator(inner.begin()),
                std::make_move_iterator(inner.end()));
}

void TCompiler::AddFoundFileName(std::string Name, TCompilerArgs& Args) {
    if (Args.Names == TFileNames::Ignored)
        return;
    Name = ToBackslashes(Name);
    // A directory search costs the file system far more than the parse of a
    // name: a name listed again takes the first answer.
    auto known = Args.FoundNames.find(Name);
    if (known == Args.FoundNames.end()) {
        std::string onDisk;
        WIN32_FIND_DATAA found;
        if (Args.Search.FindFirst(Name, found)) {
            // The disk's spelling, and for a wildcard its first match.
            onDisk = ExpandRelativePath(FCurrentDir, ExtractFilePath(Name) + found.cFileName);
            FileAccess().RememberFound(onDisk, found.ftLastWriteTime);
        }
        known = Args.FoundNames.emplace(Name, std::move(onDisk)).first;
    }
    Args.Files.push_back(known->second.empty() ? Name : known->second);
}

void TCompiler::FinishTopLevelArguments(TCompilerArgs& Args) {
    if (Args.IgnoreH)
        Args.HName.clear();
    if (Args.PchOutput.empty())
        Args.PchOutput = Args.HName;
    // "-Ia;b" is two entries.
    for (TStringList* list :
         {&FIncludePaths, &FForceIncludes, &FPchIncludes, &FDefines, &FUndefines, &FLibraryPaths})
        SplitString(*list, JoinStrings(*list, ";"), ';');
    ResolvePchHeader(Args);
}

void TCompiler::ListFiles(const TCompilerArgs& Args) {
    if (Args.Files.size() == 1) {
        // -o names the object file of the one source.
        const std::string& name = Args.Files.front();
        TCompilerFile* file = AddFile(name, Args.OutputName, -1);
        if (file && HasFileExt(name, ".obj")) {
            FObjectFiles.push_back(file->ObjName);
            RemoveFile(FileCount() - 1);
        }
        return;
    }
    // -o names the object folder of several sources, unless -n did.
    if (FObjectDir.empty())
        SetObjectDir(ExtractFileDir(Args.OutputName));
    for (const std::string& name : Args.Files) {
        if (IsFileListed(name))
            continue;
        TCompilerFile* file = AddFile(name, "", -1);
        if (file && HasFileExt(name, ".obj")) {
            // An object named on the command line is an input: it stays where
            // it is, whatever the object folder of the run.
            FObjectFiles.push_back(name);
            RemoveFile(FileCount() - 1);
        }
    }
}

void TCompiler::DeriveDependencyOptions(const TStringList& List) {
    // Options that do not change what an object holds.
    static const char* const Ignored[] = {"-X", "-jb", "-q", "-Q", "-Hc", "-c", "-s", "-h", "-Hu"};
    static const char* const IgnoredPrefixes[] = {"-H=", "-Hh", "-L", "-m", "-w", "-j"};
    TStringList kept;
    for (const std::string& item : List) {
        if (item.empty())
            continue;
        std::string option = item;
        if (option[0] == '/')
            option[0] = '-';
        bool ignored = false;
        for (const char* name : Ignored)
            ignored = ignored || option == name;
        for (const char* prefix : IgnoredPrefixes)
            ignored = ignored || StartsWith(prefix, option);
        if (!ignored)
            kept.push_back(item);
    }
    FDependencyOptions =
        TrimControl(JoinStrings(kept, " ") + " " + JoinStrings(FForceIncludes, ";"));
}
