#include <stdexcept>

#include "session/Bcc32Compiler.h"
#include "session/FileNames.h"

void TPCHOptions::SwitchOff() {
    PchHeader.clear();
    PchFile.clear();
    HeaderPath.clear();
    HOption.clear();
    VirtualSource.clear();
    PchPrefix.clear();
    HeaderExists = false;
    HeaderDate = -1;
}

// TODO: the default output name and the header search of -pch=. Until they
// exist no precompiled header is ever in use, as when the header is not found.
void TCompiler::ResolvePchHeader(TCompilerArgs& Args) {
    Args.PchHeader.clear();
}

void TCompiler::TransferPchOptions(const TCompilerArgs& Args) {
    TPCHOptions& pch = *FPchOptions;
    pch.PchHeader = ExpandOptionalPath(FCurrentDir, Args.PchHeader);
    pch.PchFile = ExpandOptionalPath(FCurrentDir, Args.PchOutput);
    pch.HeaderPath = ExpandOptionalPath(FCurrentDir, Args.FoundHeader);
    pch.VirtualSource = pch.HeaderPath + ".cpp";
    pch.HOption = Args.HOption;
    pch.HeaderExists =
        !pch.PchHeader.empty() && !pch.HeaderPath.empty() && IsExistingFile(pch.HeaderPath);
    pch.HeaderDate = pch.HeaderExists ? GetFileDate(pch.HeaderPath) : -1;
    if (!pch.PchHeader.empty())
        pch.PchPrefix = "-H=\"" + pch.PchFile + "\" -Hu ";
    else if (!pch.HOption.empty())
        pch.PchPrefix = "-H=\"" + pch.HOption + "\" ";
    else
        pch.PchPrefix.clear();
}

// TODO: redirect the back end's CreateFileA and CloseHandle while a
// precompiled-header file is set (needs the import hooks).
void TCompiler::UpdatePchImportHooks() {
}

// TODO: queue the generated header source when the precompiled header is out
// of date. Unreachable while ResolvePchHeader keeps the header off.
bool TCompiler::PreparePch() {
    throw std::logic_error("precompiled headers are not available in this build");
}

bool TCompiler::IsVirtualFile(const std::string& FileName) {
    return FCompiling && FPchOptions->HeaderExists && FileName == FPchOptions->VirtualSource;
}

int32_t TCompiler::VirtualFileDate(const std::string& FileName) {
    if (FCompiling && !FPchOptions->VirtualSource.empty() && FileName == FPchOptions->VirtualSource)
        return FPchOptions->HeaderDate;
    return 0;
}
