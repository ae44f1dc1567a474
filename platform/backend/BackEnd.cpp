/*
 * Runs one compile, from the option text to the output file. Compile::Run announces three phases
 * to the host, which can stop the compile there: preprocessing makes one text of the source, the
 * scan finds function definitions and unbalanced brackets in it, and the names of those
 * definitions become the publics of the object module. The phases share the reporter and the host
 * files, whose state Going reads, so an error or a stop in one phase keeps the next from starting.
 */
#include "BackEnd.h"

#include "ObjectOutput.h"
#include "Options.h"
#include "PrecompiledHeader.h"
#include "ProcessEnd.h"
#include "Reporter.h"
#include "RuntimeBytes.h"
#include "Scanner.h"
#include "SourceFiles.h"

#include <string>

namespace stage {
namespace {

constexpr char TranslatorName[] = "ferrule stage compiler 1.0";

// The preprocessor predefines the target's macros; the options add theirs and
// may replace those.
PpOptions PreprocessorOptions(CompileOptions& Options, bool CPlusPlus) {
    PpOptions result;
    result.IncludeDirs = std::move(Options.IncludeDirs);
    result.CPlusPlus = CPlusPlus;
    // Predefines go in ahead of Defines, whatever the order in the option text: "-D_M_IX86=1 -3"
    // gives _M_IX86=300 and then _M_IX86=1. The strings are moved out, so neither list may be used
    // afterwards.
    for (auto* macros : {&Options.Predefines, &Options.Defines})
        for (auto& macro : *macros)
            result.Defines.push_back({std::move(macro.Name), std::move(macro.Value)});
    result.Undefines = std::move(Options.Undefines);
    return result;
}

const BackEndMessage& ProblemMessage(ScanProblemKind Kind) {
    switch (Kind) {
    case ScanProblemKind::UnclosedBrace:
        return Messages::UnclosedBrace;
    case ScanProblemKind::UnclosedParenthesis:
        return Messages::UnclosedParenthesis;
    case ScanProblemKind::StrayBrace:
        return Messages::StrayBrace;
    case ScanProblemKind::StrayParenthesis:
        break;
    }
    return Messages::StrayParenthesis;
}

std::string FileNamePart(const std::string& Path) {
    // The colon covers a drive without a backslash: "C:main.c" gives "main.c".
    size_t slash = Path.find_last_of("\\/:");
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// C names get the leading underscore of the C calling convention; C++ names
// stay as written.
std::vector<std::string> PublicNames(const std::vector<FunctionDefinition>& Definitions,
                                     bool CPlusPlus) {
    std::vector<std::string> names;
    // Text order and duplicates are kept; BuildObjectModule drops the repeats.
    for (const auto& definition : Definitions)
        names.push_back(CPlusPlus ? definition.Name : "_" + definition.Name);
    return names;
}

class Compile {
public:
    Compile(CompilerHost& Host, const char* Source, TextEncoding Encoding)
        : FHost(Host), FSource(Source, TextLength(Source)), FReporter(Host, FSource, Encoding),
          FFiles(Host, FReporter) {}

    bool Run(const char* OptionText) {
        ArmProcessEnd(FSource);
        CompileOptions options;
        std::string badOption;
        if (!ParseOptions(std::string_view(OptionText, TextLength(OptionText)), options,
                          badOption)) {
            FReporter.Report(Messages::BadOption, badOption);
            return false;
        }
        bool cplusplus = IsCPlusPlusSource(FSource, options);

        if (!EnterPhase(CompilePhase::Preprocess))
            return false;
        PpOptions ppOptions = PreprocessorOptions(options, cplusplus);
        // The settings are taken before ResumeAtHeaderStop is set from the answer of this object,
        // so they cannot depend on that flag. Being declared ahead of the preprocessor, it also
        // outlives it.
        PrecompiledHeaders pch(FHost, FReporter, options.PchFile, options.PchUse,
                               PreprocessorSettings(ppOptions));
        ppOptions.ResumeAtHeaderStop = !options.PchFile.empty() && pch.ResumesAtHeaderStop();
        Preprocessor preprocessor(FFiles, ppOptions);
        if (!options.PchFile.empty())
            FFiles.AttachPrecompiledHeaders(pch, preprocessor);
        std::string text;
        // Success of the preprocessor is not enough: an error may have been reported, or the host
        // may have asked to stop.
        if (!preprocessor.Run(FSource, text) || !Going())
            return false;

        if (!EnterPhase(CompilePhase::Scan))
            return false;
        ScanResult scan = ScanDefinitions(text);
        // The whole list of problems is reported before Going ends the compile.
        for (const auto& problem : scan.Problems)
            ReportProblem(problem);
        // After an error the test stops at Going, so the host is not told of a WriteObject phase.
        if (!Going() || !EnterPhase(CompilePhase::WriteObject))
            return false;

        ModuleParts parts;
        parts.Name = FileNamePart(FSource);
        parts.Translator = TranslatorName;
        // A file without a date answers -1, which is stored as 0xFFFFFFFF.
        for (const auto& file : preprocessor.FilesRead())
            parts.Dependencies.push_back({file, uint32_t(FHost.FileDate(file.c_str()))});
        parts.Publics = PublicNames(scan.Definitions, cplusplus);
        OutputForm form =
            options.AssemblerOutput ? OutputForm::AssemblerSource : OutputForm::Object;
        // ObjectFileName still finds its fields filled, because PreprocessorOptions moved only the
        // macro and include lists out of the options.
        return WriteOutputFile(FHost, FReporter,
                               OutputFileName(ObjectFileName(FSource, options), form),
                               BuildObjectModule(parts), form);
    }

private:
    // Without line markers in the preprocessed text its lines are not the
    // source's: the problem is then placed at the end of the source.
    void ReportProblem(const ScanProblem& Problem) {
        const SourcePosition& at = Problem.Position;
        if (at.File.empty())
            FReporter.Report(ProblemMessage(Problem.Kind), {}, FSource, FFiles.LastLineOf(FSource));
        else
            FReporter.Report(ProblemMessage(Problem.Kind), {}, at.File, at.Line);
    }

    bool Going() const { return !FReporter.Failed() && !FFiles.Stopped(); }

    bool EnterPhase(CompilePhase Phase) {
        return FFiles.ReportProgress(2, FSource.c_str(), int32_t(Phase), 0);
    }

    // Members are initialised in this order, and it must stay: FReporter is built from FSource,
    // and FFiles from FReporter.
    CompilerHost& FHost;
    std::string FSource;
    Reporter FReporter;
    HostFiles FFiles;
};

} // namespace

bool CompileSource(CompilerHost& Host, const char* Source, const char* Options,
                   TextEncoding Encoding) {
    // A fresh Compile per call means that no error or stop carries over from an earlier compile.
    return Compile(Host, Source, Encoding).Run(Options);
}

} // namespace stage
