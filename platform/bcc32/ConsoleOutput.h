// The console formats of the compiler's messages and context lines.
#pragma once

#include <string>
#include <string_view>

namespace stage {

enum class ConsoleStream { Out, Err };

struct ConsoleLine {
    ConsoleStream Stream;
    std::string Text; // without the line end
};

// Text is already in the console's code page. ShownName is the file name as
// shown (relative), empty when the message names no file.
ConsoleLine FormatMessageLine(int Kind, const std::string& ShownName, int Line, int Context,
                              const std::string& Text);
ConsoleLine FormatContextLine(const std::string& ShownName, int Line, const std::string& Text);

// Path relative to BaseDir (both absolute, with backslashes): "sub\x.cpp",
// "..\inc\x.h"; a path on another drive comes back unchanged.
std::string RelativePath(const std::string& BaseDir, const std::string& Path);

// The compiler's text (UTF-8 from comp32x.dll, else ANSI) in the OEM code
// page of the console.
std::string CompilerTextToConsole(std::string_view Text, bool Utf8);

} // namespace stage
