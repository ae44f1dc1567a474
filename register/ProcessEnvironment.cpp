#include "ProcessEnvironment.h"

#include "ToolPaths.h"

#include <vector>

namespace ferrulereg {

std::string ProgramFilePath() {
    // The buffer grows until the path fits: GetModuleFileNameA truncates
    // silently and returns the full buffer size when it is too small.
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameA(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

bool FileExists(const std::string& Path) {
    DWORD attributes = GetFileAttributesA(Path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void ShowMessageBox(const TMessageBoxRequest& Box) {
    MessageBoxA(nullptr, Box.Text.c_str(), Box.Caption.c_str(), Box.Type);
}

TToolEnvironment ProcessEnvironment() {
    return {ToolDirOf(ProgramFilePath()), TExpertKeys(HKEY_CURRENT_USER), FileExists,
            ShowMessageBox};
}

} // namespace ferrulereg
