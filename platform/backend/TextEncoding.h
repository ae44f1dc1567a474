// The two encodings in which the back ends hand message texts back.
#pragma once

#include <string>
#include <string_view>

namespace stage {

enum class TextEncoding { Utf8, Ansi };

bool IsValidUtf8(std::string_view Text);

// Text in the wanted encoding. Source text is taken as UTF-8 when it is valid
// UTF-8 and as ANSI otherwise; characters ANSI lacks become '?'.
std::string ToEncoding(std::string_view Text, TextEncoding Target);

} // namespace stage
