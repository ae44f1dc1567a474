/*
 * Builds the texts and flags of the message boxes as plain data and shows nothing itself. The
 * write error joins the names from the version's table row with the system's description of the
 * error code.
 */
#include "MessageBoxes.h"

namespace ferrulereg {
namespace {

const char* const Caption = "ferrule - ferrulereg";

// The system's text for a Win32 error code, without its closing line break.
std::string SystemErrorText(LONG Error) {
    char* buffer = nullptr;
    // The system allocates the text and stores its address in buffer, hence the cast. Inserts are
    // ignored because no arguments are passed for them.
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(Error), 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text(buffer ? buffer : "", length);
    // A failed call leaves buffer null, which LocalFree accepts.
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "Unknown error." : text;
}

} // namespace

TMessageBoxRequest HelpMessage() {
    return {"ferrulereg.exe command line options: \r\n"
            "\r\n"
            "  /register  \t installs ferrule into the IDE\r\n"
            "  /unregister\t removes ferrule from the IDE",
            Caption, MB_OK | MB_ICONINFORMATION};
}

TMessageBoxRequest WriteErrorMessage(const TIdeVersion& Version, LONG Error) {
    return {std::string("Cannot set the registry value \"") + Version.ValueName + "\" of " +
                "HKEY_CURRENT_USER\\" + Version.Key + " (" + Version.Name + "):\r\n\r\n" +
                SystemErrorText(Error) + " (error " + std::to_string(Error) + ")",
            Caption, MB_OK | MB_ICONERROR | MB_TASKMODAL};
}

} // namespace ferrulereg
