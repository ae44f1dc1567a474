// The console formats of the session's events.
#include "session/ConsoleEvents.h"

#include <cctype>

#include "Utils.h"
#include "session/Bcc32Compiler.h"
#include "session/TextSink.h"

namespace {

// The compiler's texts begin with a message identifier and a blank ("E2075 ").
constexpr size_t IdentifierLength = 6;

// The word in front of the identifier, by kind; empty for the others.
const char* KindWord(uint8_t Kind) {
    static const char* const Words[] = {"Hint ", "Warning ", "Error "};
    return Kind < 3 ? Words[Kind] : "";
}

// "E2451 ": a letter, four digits and a blank.
bool StartsWithIdentifier(const std::string& Text) {
    if (Text.size() < IdentifierLength || Text[IdentifierLength - 1] != ' ' ||
        !std::isalpha(static_cast<unsigned char>(Text[0])))
        return false;
    for (size_t i = 1; i + 1 < IdentifierLength; ++i)
        if (!std::isdigit(static_cast<unsigned char>(Text[i])))
            return false;
    return true;
}

const char* MsvcCategory(uint8_t Kind) {
    static const char* const Categories[] = {"warning", "warning", "error", "fatal error"};
    return Kind <= MessageFatal ? Categories[Kind] : "note";
}

} // namespace

bool ParseMessageStyle(const std::string& Value, TMessageStyle& Style) {
    if (!SameTextAnsi(Value, "msvc"))
        return false;
    Style = TMessageStyle::Msvc;
    return true;
}

std::string MsvcMessageLine(uint8_t Kind, const std::string& Name, int32_t Line,
                            const std::string& Text) {
    std::string line = Name;
    if (Line > 0)
        line += "(" + std::to_string(Line) + ")";
    line += ": ";
    line += MsvcCategory(Kind);
    // A located plain line is text only, whatever it begins with.
    if (Kind != MessageLocated && StartsWithIdentifier(Text))
        return line + " " + Text.substr(0, IdentifierLength - 1) + ": " +
               Text.substr(IdentifierLength);
    return line + ": " + Text;
}

TConsoleEvents::TConsoleEvents(const TCompiler& Session, TTextSink& AOut, TTextSink& AErr)
    : FSession(Session), FOut(&AOut), FErr(&AErr) {
}

void TConsoleEvents::SetOutput(TTextSink& AOut, TTextSink& AErr) {
    FOut = &AOut;
    FErr = &AErr;
}

void TConsoleEvents::ClearProgress() {
    if (!FSession.FVerbose || !FSession.FConsoleOutput)
        return;
    // Overwrites the progress line; 80 characters, no line feed.
    FOut->Write("\r" + std::string(78, ' ') + "\r");
    FOut->Flush();
}

void TConsoleEvents::ShowProgress(const std::string&, int64_t, int64_t) {
    const TCompilerFile* current = FSession.FCurrent;
    if (!current)
        return;
    std::string text = RelativePath(FSession.FCurrentDirSlash, current->FileName) + "(" +
                       std::to_string(FSession.FCurrentLines) + ")";
    if (FSession.FConsoleOutput) {
        ClearProgress();
        // The next progress line or message overwrites this one.
        FOut->Write(text + "\r");
    } else
        FOut->WriteLine(text);
    FOut->Flush();
}

int32_t TConsoleEvents::ShowMessage(const TShownMessage& Message) {
    const uint8_t Kind = Message.Kind;
    const std::string& FileName = Message.FileName;
    const int32_t Line = Message.Line, Context = Message.Context;
    const std::string& Text = Message.Text;
    if (Kind == MessageLocated)
        ClearProgress();
    TTextSink& sink = Kind == MessageLocated ? *FOut : *FErr;
    if (FSession.FMessageStyle == TMessageStyle::Msvc && !FileName.empty()) {
        // No continuation mark: a line that a reader matches stands alone.
        std::string name = ExpandRelativePath(FSession.FCurrentDir, ToBackslashes(FileName));
        sink.WriteLine(MsvcMessageLine(Kind, RelativePath(FSession.FCurrentDirSlash, name), Line,
                                       CompilerTextToOem(Text)));
        sink.Flush();
        return 0;
    }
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
    std::string name = ExpandRelativePath(FSession.FCurrentDir, ToBackslashes(FileName));
    line += RelativePath(FSession.FCurrentDirSlash, name) +
            (Line == NoMessageLine ? "" : " " + std::to_string(Line)) + ": ";
    bool wholeText = Kind == MessageFatal || Kind == MessageLocated;
    line +=
        CompilerTextToOem(wholeText ? Text : Text.substr(std::min(Text.size(), IdentifierLength)));
    sink.WriteLine(line);
    sink.Flush();
    return 0;
}

void TConsoleEvents::ShowContext(const TShownMessage& Message) {
    const std::string& FileName = Message.FileName;
    const int32_t Line = Message.Line;
    const std::string& Text = Message.Text;
    ClearProgress();
    std::string name = RelativePath(FSession.FCurrentDirSlash, ToBackslashes(FileName));
    if (!FileName.empty() && (Text.empty() || Line == 0))
        FOut->WriteLine(name + ":"); // introduces the messages of a file
    else if (FileName.empty())
        FOut->WriteLine(Text);
    else if (FSession.FMessageStyle == TMessageStyle::Msvc)
        FOut->WriteLine(MsvcMessageLine(MessageLocated, name, Line, CompilerTextToOem(Text)));
    else
        FOut->WriteLine(name + " " + std::to_string(Line) + ": " + CompilerTextToOem(Text));
    FOut->Flush();
}

void TConsoleEvents::ShowFatal(const std::string& Text) {
    FErr->WriteLine(Text);
    FErr->Flush();
}

void TConsoleEvents::ShowChildOutput(bool Error, const std::string& Bytes) {
    (Error ? FErr : FOut)->WriteRaw(Bytes);
}
