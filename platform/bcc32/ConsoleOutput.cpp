/*
 * Builds the compiler's console output as text plus the stream it belongs to; printing is left to
 * the caller. Message lines get a severity word, the identifier, the shown file name and the line
 * number, while context lines go to standard output. RelativePath produces short file names by
 * comparing path components, and CompilerTextToConsole converts text to the OEM code page. The
 * formatters don't convert, so that step has to come first.
 */
#include "ConsoleOutput.h"

#include "CodePages.h"

#include <windows.h>

#include <vector>

namespace stage {
namespace {

// The word in front of a message of each kind; kinds 0 to 2 show the
// message identifier behind it.
struct KindFormat {
    const char* Word;
    bool ShowsIdentifier;
};

constexpr KindFormat KindFormats[] = {
    {"Hint ", true}, {"Warning ", true}, {"Error ", true}, {"Fatal ", false}, {"", false}};

// Texts begin with a five-character identifier and a blank ("E2209 ").
constexpr size_t IdentifierLength = 6;

// Empty components are dropped, so doubled, leading or trailing backslashes make no difference:
// "C:\a\\b\" gives "C:", "a", "b".
std::vector<std::string> Components(const std::string& Path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= Path.size()) {
        size_t end = Path.find('\\', start);
        if (end == std::string::npos)
            end = Path.size();
        if (end > start)
            parts.push_back(Path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool SameName(const std::string& A, const std::string& B) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, A.data(), int(A.size()), B.data(),
                          int(B.size())) == CSTR_EQUAL;
}

} // namespace

ConsoleLine FormatMessageLine(int Kind, const std::string& ShownName, int Line, int Context,
                              const std::string& Text) {
    ConsoleLine line{Kind == 4 ? ConsoleStream::Out : ConsoleStream::Err, {}};
    // Only two cases get the " + " prefix: a Context below -1 with any line, and -1 itself when
    // there is a line number.
    if (Context < -1 || (Context == -1 && Line > 0))
        line.Text = " + ";
    if (ShownName.empty()) {
        line.Text += Text;
        return line;
    }
    bool known = Kind >= 0 && Kind <= 4;
    // An unknown kind gets no word, and its identifier is cut from the text without being shown,
    // because only known kinds print it below.
    const KindFormat& format = known ? KindFormats[Kind] : KindFormat{"", true};
    line.Text += format.Word;
    if (format.ShowsIdentifier && known)
        line.Text += Text.substr(0, IdentifierLength);
    line.Text += ShownName + " " + std::to_string(Line) + ": ";
    // The min keeps substr from throwing when the text is shorter than the identifier.
    line.Text +=
        format.ShowsIdentifier ? Text.substr(std::min(Text.size(), IdentifierLength)) : Text;
    return line;
}

ConsoleLine FormatContextLine(const std::string& ShownName, int Line, const std::string& Text) {
    if (ShownName.empty())
        return {ConsoleStream::Out, Text};
    if (Text.empty() || Line == 0)
        return {ConsoleStream::Out, ShownName + ":"};
    return {ConsoleStream::Out, ShownName + " " + std::to_string(Line) + ": " + Text};
}

std::string RelativePath(const std::string& BaseDir, const std::string& Path) {
    std::vector<std::string> base = Components(BaseDir);
    std::vector<std::string> path = Components(Path);
    if (base.empty() || path.empty() || !SameName(base[0], path[0]))
        return Path;
    size_t common = 0;
    // Stopping one short of the path's end keeps its last component out of the common part, so the
    // result is never empty. With base "C:\a\b" and path "C:\a\inc\x.h", common ends at 2; one
    // base component is left, giving "..\inc\x.h".
    while (common < base.size() && common + 1 < path.size() && SameName(base[common], path[common]))
        ++common;
    std::string result;
    for (size_t i = common; i < base.size(); ++i)
        result += "..\\";
    for (size_t i = common; i < path.size(); ++i)
        result += path[i] + (i + 1 < path.size() ? "\\" : "");
    return result;
}

std::string CompilerTextToConsole(std::string_view Text, bool Utf8) {
    return util::ConvertCodePage(Text, Utf8 ? CP_UTF8 : CP_ACP, CP_OEMCP);
}

} // namespace stage
