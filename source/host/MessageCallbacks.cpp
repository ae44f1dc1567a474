// The library's messages, context lines and progress, forwarded to the
// session with the run's counters, and the driver's own fatal errors.
#include "host/CompilerCallbacks.h"

#include "Utils.h"
#include "session/Bcc32Compiler.h"

namespace {

// A std::string may not be built from a null pointer, so a null from the library becomes an empty
// string here.
inline std::string Text(const char* P) {
    return P ? P : "";
}

// A fatal message raises both counters, so the error count already includes the fatal ones. Kinds
// other than these three count nowhere.
void Count(TCompiler& Session, uint8_t Kind) {
    if (Kind == MessageWarning) {
        ++Session.FWarningCount;
    } else if (Kind == MessageError) {
        ++Session.FErrorCount;
    } else if (Kind == MessageFatal) {
        ++Session.FErrorCount;
        ++Session.FFatalCount;
    }
}

// Messages about the generated precompiled-header source name the header and
// the line of the last progress report.
bool AboutGeneratedSource(const TCompiler& Session, const std::string& FileName) {
    // FCurrent is tested before it is read, and callers rely on that: they use FCurrent->Line
    // without a test of their own once this returns true.
    return Session.FPchFirst && Session.FCurrent && FileName == Session.FCurrent->FileName;
}

// Warnings that the precompiled header cannot be used (8028) or was not
// created (590).
bool DisablesPch(uint8_t Kind, int32_t Number) {
    return Kind == MessageWarning && (Number == 8028 || Number == 590);
}

// Fills each %s with the next argument and turns %% into a single percent sign: "Cannot create
// file %s" with {"a.obj"} gives "Cannot create file a.obj". A %s without an argument left
// vanishes, surplus arguments are ignored, and any other percent sign stays as it is. Inserted
// text is not scanned again, so a file name holding %s comes through unchanged.
std::string Format(const std::string& Text, const TStringList& Args) {
    std::string result;
    size_t next = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '%' && i + 1 < Text.size() && Text[i + 1] == 's') {
            if (next < Args.size())
                result += Args[next++];
            ++i;
        } else if (Text[i] == '%' && i + 1 < Text.size() && Text[i + 1] == '%') {
            result += '%';
            ++i;
        } else {
            result += Text[i];
        }
    }
    return result;
}

} // namespace

void FERRULE_CALLBACK OnNotify() {
    CurrentCompiler->CompilerNotify();
}

void FERRULE_CALLBACK OnContext(const char* Text_, uint32_t, int32_t Context, int32_t Line,
                                const char* FileName, int32_t Number, uint32_t Kind) {
    TCompiler& session = *CurrentCompiler;
    // Once the run is aborted, later lines are neither shown nor counted.
    if (session.FAborted)
        return;
    const uint8_t kind = static_cast<uint8_t>(Kind);
    const std::string name = Text(FileName);
    if (AboutGeneratedSource(session, name))
        session.ShowContext(kind, Number, ChangeFileExt(name, ""), session.FCurrent->Line, 1,
                            Text(Text_));
    else
        session.ShowContext(kind, Number, name, Line, Context, Text(Text_));
    Count(session, kind);
}

int32_t FERRULE_CALLBACK OnMessage(int32_t Extra, const char* Text_, uint32_t, int32_t Context,
                                   int32_t Line, const char* FileName, int32_t Number,
                                   uint32_t Kind) {
    TCompiler& session = *CurrentCompiler;
    if (session.FAborted)
        return 0;
    const uint8_t kind = static_cast<uint8_t>(Kind);
    const std::string name = Text(FileName);
    const std::string text = Text(Text_);
    // The compiler's invalid-option error: the help screen, which ends the
    // run.
    if (text.compare(0, 6, "E2075 ") == 0) {
        session.ShowHelp(CompilerTextToOem(text));
        return 0;
    }
    if (DisablesPch(kind, Number))
        session.SwitchOffPch();
    Count(session, kind);
    if (AboutGeneratedSource(session, name))
        return session.ShowMessage(kind, Number, ChangeFileExt(name, ""), session.FCurrent->Line, 1,
                                   text, Extra);
    return session.ShowMessage(kind, Number, name, Line, Context, text, Extra);
}

int32_t FERRULE_CALLBACK OnProgress(int32_t Position, int32_t Lines, const char* FileName,
                                    uint32_t Kind) {
    TCompiler& session = *CurrentCompiler;
    const uint8_t kind = static_cast<uint8_t>(Kind);
    // Only progress display shows the name; without it the report keeps the
    // position alone, and the library reports often.
    if (kind == 1)
        session.ReportProgress(session.FVerbose ? ToBackslashes(Text(FileName)) : std::string(),
                               Lines, static_cast<int64_t>(Position));
    else if (kind == 2)
        session.ShowProgressStep(ToBackslashes(Text(FileName)), Lines, Position);
    // Read after the report, so an abort set while reporting is returned by this same call. Unlike
    // the message entries, this one still reports after an abort.
    return session.FAborted ? -1 : 0;
}

void ReportDriverFatal(const std::string& Code, const std::string& Text, const TStringList& Args,
                       bool AtPosition) {
    TCompiler& session = *CurrentCompiler;
    session.FAborted = true;
    const std::string message = Format(Text, Args);
    const TCompilerFile* current = session.FCurrent;
    const int32_t line = AtPosition ? (current ? current->Line : 0) : NoMessageLine;
    if (!current || Code.empty()) {
        session.ShowFatal(message);
    } else if (session.FPchFirst) {
        session.ShowMessage(MessageFatal, 0, ChangeFileExt(current->FileName, ""), line, 1,
                            Code + " " + message, 0);
    } else {
        // Context -1 marks a message of the line the compile reached; one of
        // the whole source has no mark.
        session.ShowMessage(MessageFatal, 0, current->FileName, line, AtPosition ? -1 : 0,
                            Code + " " + message, 0);
    }
    ++session.FFatalCount;
    ++session.FErrorCount;
}

void ReportCannotCreate(const std::string& FileName, unsigned long Error) {
    // The reason as a phrase inside the message's sentence.
    std::string reason = SystemErrorText(Error);
    if (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    ReportDriverFatal("F1013", "Cannot create file %s (%s)", {FileName, reason}, false);
}

// Text is shown as it stands, without Format, so percent signs need no doubling. The run is
// aborted, but neither counter is raised here.
void ReportDriverError(const std::string& Text) {
    CurrentCompiler->FAborted = true;
    CurrentCompiler->ShowFatal(Text);
}
