#include "CommandLine.h"

namespace ferrulereg {
namespace {

char AsciiLower(char C) {
    return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C;
}

// Folds only ASCII letters, so the result does not depend on the code page.
bool EqualsIgnoringAsciiCase(const std::string& Text, const char* Lower) {
    size_t i = 0;
    for (; i < Text.size() && Lower[i]; ++i)
        if (AsciiLower(Text[i]) != Lower[i])
            return false;
    return i == Text.size() && !Lower[i];
}

} // namespace

TCommand ParseCommand(const std::vector<std::string>& Arguments) {
    if (Arguments.empty())
        return TCommand::ShowHelp;
    if (EqualsIgnoringAsciiCase(Arguments[0], "/register"))
        return TCommand::Register;
    if (EqualsIgnoringAsciiCase(Arguments[0], "/unregister"))
        return TCommand::Unregister;
    return TCommand::ShowHelp;
}

} // namespace ferrulereg
