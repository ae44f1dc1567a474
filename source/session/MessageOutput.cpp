// The console formats of the session's default output operations.
#include "session/Bcc32Compiler.h"
#include "session/FileNames.h"
#include "session/TextSink.h"

namespace {

// The compiler's texts begin with a message identifier and a blank ("E2075 ").
constexpr size_t IdentifierLength = 6;

// The word in front of the identifier, by kind; empty for the others.
const char* KindWord(uint8_t Kind) {
    static const char* const Words[] = {"Hint ", "Warning ", "Error "};
    return Kind < 3 ? Words[Kind] : "";
}

} // namespace

void TCompiler::ClearProgress() {
    if (!FVerbose || !FConsoleOutput)
        return;
    // Overwrites the progress line; 80 characters, no line feed.
    FOut->Write("\r" + std::string(78, ' ') + "\r");
    FOut->Flush();
}

void TCompiler::ShowProgress(const std::string&, int64_t, int64_t) {
    if (!FCurrent)
        return;
    std::string text = RelativePath(FCurrentDirSlash, FCurrent->FileName) + "(" +
                       std::to_string(FCurrentLines) + ")";
    if (FConsoleOutput) {
        ClearProgress();
        // The next progress line or message overwrites this one.
        FOut->Write(text + "\r");
    } else
        FOut->WriteLine(text);
    FOut->Flush();
}

int32_t TCompiler::ShowMessage(uint8_t Kind, int32_t, const std::string& FileName, int32_t Line,
                               int32_t Context, const std::string& Text, int32_t) {
    if (Kind == MessageLocated)
        ClearProgress();
    TTextSink& sink = Kind == MessageLocated ? *FOut : *FErr;
    if (Context < -1 || (Context == -1 && Line > 0)) {
        sink.Write(" + ");
        sink.Flush();
    }
    if (FileName.empty()) {
        sink.WriteLine(CompilerTextToOem(Text));
        sink.Flush();
        return 0;
    }
    std::string line;
    if (Kind <= MessageError)
        line = KindWord(Kind) + CompilerTextToOem(Text.substr(0, IdentifierLength));
    else if (Kind == MessageFatal)
        line = "Fatal ";
    std::string name = ExpandRelativePath(FCurrentDir, ToBackslashes(FileName));
    line += RelativePath(FCurrentDirSlash, name) +
            (Line == NoMessageLine ? "" : " " + std::to_string(Line)) + ": ";
    bool wholeText = Kind == MessageFatal || Kind == MessageLocated;
    line +=
        CompilerTextToOem(wholeText ? Text : Text.substr(std::min(Text.size(), IdentifierLength)));
    sink.WriteLine(line);
    sink.Flush();
    return 0;
}

int32_t TCompiler::ShowContext(uint8_t, int32_t, const std::string& FileName, int32_t Line, int32_t,
                               const std::string& Text) {
    ClearProgress();
    std::string name = RelativePath(FCurrentDirSlash, ToBackslashes(FileName));
    if (!FileName.empty() && (Text.empty() || Line == 0))
        FOut->WriteLine(name + ":"); // introduces the messages of a file
    else if (FileName.empty())
        FOut->WriteLine(Text);
    else
        FOut->WriteLine(name + " " + std::to_string(Line) + ": " + CompilerTextToOem(Text));
    FOut->Flush();
    return 0;
}

void TCompiler::ShowFatal(const std::string& Msg) {
    FErr->WriteLine(Msg);
    FErr->Flush();
}
