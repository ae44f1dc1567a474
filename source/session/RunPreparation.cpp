/*
 * Settles the global CompilerDir, puts a configuration file in front of the arguments, lets the
 * session parse the result and then looks at the session's defines. PrepareRun fixes that order:
 * the configuration lookup builds a path from CompilerDir, and the Qt step reads options and
 * defines, so it follows the parse.
 */
#include "session/RunPreparation.h"

#include "Utils.h"
#include "session/Bcc32Compiler.h"

namespace {

std::string LoadedModuleDir(const char* Name) {
    HMODULE module = GetModuleHandleA(Name);
    if (!module)
        return "";
    char path[MAX_PATH + 1];
    // A path too long for the buffer is cut and its length given as MAX_PATH, so that length
    // counts as no answer, like 0.
    DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    return length && length < MAX_PATH ? ExtractFileDir(std::string(path, length)) : "";
}

std::string SearchedFileDir(const char* Name) {
    std::string path = SearchFilePath(Name);
    return path.empty() ? "" : ExtractFileDir(path);
}

} // namespace

void SettleCompilerDir() {
    if (IsExistingFile(CompilerDir + "\\bcc32.exe"))
        return;
    // All five lookups run before the first result is looked at; the order of the list is the
    // order of preference.
    std::string candidates[] = {
        LoadedModuleDir("comp32x.dll"), LoadedModuleDir("comp32p.dll"),
        SearchedFileDir("comp32x.dll"), SearchedFileDir("comp32p.dll"),
        SearchedFileDir("bcc32.exe"),
    };
    for (const std::string& dir : candidates)
        if (!dir.empty()) {
            CompilerDir = ExcludeTrailingBackslashes(dir);
            return;
        }
}

std::string ConfigurationPrefix(const std::string& RawCommandLine) {
    TStringList args;
    SplitCommandLine(&args, RawCommandLine.c_str(), true);
    for (const std::string& arg : args) {
        std::string plain = Unquote(arg);
        if (plain == "--ignoredefopt" || plain == "--no-config")
            return "";
    }
    if (IsExistingFile("bcc32.cfg"))
        return "@bcc32.cfg ";
    std::string shared = CompilerDir + "\\bcc32.cfg";
    // The quotes keep a folder with spaces in one argument; the space at the end parts it from the
    // arguments PrepareRun appends.
    if (IsExistingFile(shared))
        return "\"@" + shared + "\" ";
    return "";
}

void ApplyQtPlatformHeader(TCompiler& Session) {
    if (Session.FPchOptions->PchHeader.empty())
        return;
    for (const std::string& define : Session.FDefines) {
        // Without a '=' find gives npos and the whole define is the name; "QT_EDITION=1" gives
        // "QT_EDITION".
        std::string name = define.substr(0, define.find('='));
        if (SameTextAnsi(name, "QT_EDITION") || SameTextAnsi(define, "QT_BOOTSTRAPPED")) {
            Session.FPchIncludes.push_back("qplatformdefs.h");
            return;
        }
    }
}

void PrepareRun(TCompiler& Session, const std::string& RawCommandLine, TFileNames Names) {
    SettleCompilerDir();
    Session.ParseCommandLine(
        ConfigurationPrefix(RawCommandLine) + SkipArgument(RawCommandLine.c_str()), Names);
    ApplyQtPlatformHeader(Session);
}
