// The lines the driver puts in front of a source: the forced includes, the
// precompiled header's include lines, and the generated header source itself.
#include "Utils.h"
#include "session/Bcc32Compiler.h"

void TCompiler::BuildInjectedText(const std::string& FileName, const std::string& ForceIncludeText,
                                  std::string& Text, const std::string& PchIncludeText) const {
    const TPCHOptions& pch = *FPchOptions;
    // Without a precompiled header the dropped one is taken; that may be empty too, and then only
    // the forced includes go in front.
    const std::string& header = pch.PchHeader.empty() ? pch.DroppedHeader : pch.HeaderPath;
    if (header.empty()) {
        Text = ForceIncludeText;
    } else if (IsExcludedFromPch(FileName)) {
        Text = ForceIncludeText;
    } else {
        // The hdrstop ends the precompiled part, so the forced includes after it stay out of it. A
        // dropped header is included as ordinary text, without hdrstop.
        Text = PchIncludeText + "#include \"" + header + "\"\r\n" +
               (pch.PchHeader.empty() ? "" : "#pragma hdrstop\r\n") + ForceIncludeText;
    }
    // The compiler counts the real source's lines from 1 again.
    if (!Text.empty())
        Text += "#line 1 \"" + FileName + "\"\r\n";
}

bool TCompiler::IsExcludedFromPch(const std::string& FileName) const {
    // Matched by name without folder: "src\a.cpp" is looked up as "a.cpp", so one entry excludes
    // that name in each folder.
    return FPchExcluded->Count() > 0 && FPchExcluded->Contains(ExtractFileName(FileName));
}

bool TCompiler::InjectedSourceText(const std::string& FileName, std::string& Text) const {
    if (!FCompiling || !FCurrent || FileName != FCurrent->FileName)
        return false;
    return InjectedTextOf(FileName, Text);
}

bool TCompiler::InjectedTextOf(const std::string& FileName, std::string& Text) const {
    // With none of the three set, Text is left untouched. Past this test the answer is true even
    // when Text comes out empty, as for an excluded file with no forced includes.
    if (FForceIncludeText.empty() && FPchOptions->PchHeader.empty() &&
        FPchOptions->DroppedHeader.empty())
        return false;
    BuildInjectedText(FileName, FForceIncludeText, Text, FPchIncludeText);
    return true;
}

bool TCompiler::GeneratedSourceText(const std::string& FileName, std::string& Text) const {
    if (!FCompiling || !FPchOptions->HeaderExists || FileName != FPchOptions->VirtualSource)
        return false;
    BuildInjectedText(FileName, FForceIncludeText, Text, FPchIncludeText);
    return true;
}
