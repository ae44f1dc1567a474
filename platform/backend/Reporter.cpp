/*
 * Turns each diagnostic into calls on the host: one introducing line before the first message that
 * names a file, the message itself, then a context line for each includer. Messages of the back
 * end's own are filled in and take the same path.
 */
#include "Reporter.h"

#include <cstdlib>

namespace stage {

Reporter::Reporter(CompilerHost& Host, std::string Source, TextEncoding Encoding)
    : FHost(Host), FSource(std::move(Source)), FEncoding(Encoding) {
}

void Reporter::Report(MessageKind Kind, const std::string& Id, const std::string& Text,
                      const std::string& File, int Line, const std::vector<PpIncludeFrame>& Chain) {
    // Counted ahead of the silence check, so Failed stays right after Silence.
    if (Kind >= MessageKind::Error && Kind <= MessageKind::Fatal)
        ++FErrors;
    if (FSilent)
        return;
    if (!File.empty() && !FIntroduced) {
        FHost.Context(MessageKind::Located, 0, FSource.c_str(), 0, 0, "");
        FIntroduced = true;
    }
    bool plain = Kind == MessageKind::Located || Id.empty();
    std::string text = ToEncoding(plain ? Text : Id + " " + Text, FEncoding);
    // Skips the letter: "E2209" gives 2209.
    int32_t number = Id.size() > 1 ? std::atoi(Id.c_str() + 1) : 0;
    FHost.Message(Kind, number, File.c_str(), Line, text.c_str());

    const std::string* included = &File;
    int depth = 0;
    // Each line names the file included, at the place of its includer. For c.h included by b.h
    // included by a.cpp, b.h gets "#include c.h" at depth 1 and a.cpp gets "#include b.h" at depth
    // 2.
    for (const auto& step : Chain) {
        std::string context = ToEncoding("#include " + *included, FEncoding);
        FHost.Context(MessageKind::Located, 0, step.File.c_str(), step.Line, ++depth,
                      context.c_str());
        included = &step.File;
    }
}

void Reporter::Report(const BackEndMessage& Message, const std::string& Argument,
                      const std::string& File, int Line) {
    std::string text = Message.Text;
    size_t slot = text.find("%s");
    if (slot != std::string::npos)
        text.replace(slot, 2, Argument);
    Report(Message.Kind, Message.Id, text, File, Line);
}

} // namespace stage
