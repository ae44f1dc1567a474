#include "LibrarianMessages.h"

namespace stage {

const LibrarianMessageId& LibrarianMessageIdOf(LibrarianSeverity Severity) {
    static constexpr LibrarianMessageId Warning{MessageKind::Warning, 8960, "W8960"};
    static constexpr LibrarianMessageId Error{MessageKind::Error, 2960, "E2960"};
    return Severity == LibrarianSeverity::Warning ? Warning : Error;
}

void ReportLibrarianMessage(CompilerHost& Host, const LibrarianMessage& Message,
                            TextEncoding Encoding) {
    const LibrarianMessageId& id = LibrarianMessageIdOf(Message.Severity);
    std::string text = ToEncoding(std::string(id.Id) + " " + Message.Text, Encoding);
    // The messages concern the library as a whole, so they name no file.
    Host.Message(id.Kind, id.Number, "", 0, text.c_str());
}

} // namespace stage
