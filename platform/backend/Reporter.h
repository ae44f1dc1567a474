// Hands the diagnostics of one compile to the host: the line that introduces
// the messages of a source, the message in the back end's text encoding, and
// the include chain behind a diagnostic inside a header.
#pragma once

#include "CompilerHost.h"
#include "Preprocessor.h"
#include "TextEncoding.h"

#include <string>
#include <vector>

namespace stage {

// A message of the back end's own; "%s" in Text takes the argument.
struct BackEndMessage {
    MessageKind Kind;
    const char* Id;
    const char* Text;
};

namespace Messages {
inline constexpr BackEndMessage BadOption{MessageKind::Error, "E2075",
                                          "Incorrect command line option: %s"};
inline constexpr BackEndMessage CannotCreateObject{MessageKind::Fatal, "F1901",
                                                   "Unable to create output file '%s'"};
inline constexpr BackEndMessage CannotWriteObject{MessageKind::Fatal, "F1902",
                                                  "Unable to write output file '%s'"};
inline constexpr BackEndMessage UnclosedBrace{MessageKind::Error, "E2901",
                                              "'{' has no matching '}' by the end of the file"};
inline constexpr BackEndMessage UnclosedParenthesis{
    MessageKind::Error, "E2902", "'(' has no matching ')' by the end of the file"};
inline constexpr BackEndMessage StrayBrace{MessageKind::Error, "E2903", "'}' has no matching '{'"};
inline constexpr BackEndMessage StrayParenthesis{MessageKind::Error, "E2904",
                                                 "')' has no matching '('"};
// A precompiled-header file that cannot be used or created; the compile goes
// on without it.
inline constexpr BackEndMessage PchCannotOpen{MessageKind::Warning, "W8028",
                                              "Cannot open precompiled header file '%s'"};
inline constexpr BackEndMessage PchDamaged{MessageKind::Warning, "W8028",
                                           "Precompiled header file '%s' is damaged"};
inline constexpr BackEndMessage PchMismatch{
    MessageKind::Warning, "W8028",
    "Precompiled header file '%s' was made for other headers or options"};
inline constexpr BackEndMessage PchOutOfDate{MessageKind::Warning, "W8028",
                                             "Precompiled header file not used: '%s' has changed"};
inline constexpr BackEndMessage PchCannotCreate{MessageKind::Warning, "W8028",
                                                "Cannot create precompiled header file '%s'"};
} // namespace Messages

class Reporter {
public:
    Reporter(CompilerHost& Host, std::string Source, TextEncoding Encoding);

    // Id such as "E2209" (empty for located plain lines); Chain lists the
    // includers of File, innermost first.
    void Report(MessageKind Kind, const std::string& Id, const std::string& Text,
                const std::string& File, int Line, const std::vector<PpIncludeFrame>& Chain = {});
    void Report(const BackEndMessage& Message, const std::string& Argument,
                const std::string& File = {}, int Line = 0);

    // No further messages go out once the host asked the compile to stop.
    void Silence() { FSilent = true; }

    bool Failed() const { return FErrors > 0; }

private:
    CompilerHost& FHost;
    std::string FSource;
    TextEncoding FEncoding;
    bool FIntroduced = false;
    bool FSilent = false;
    int FErrors = 0;
};

} // namespace stage
