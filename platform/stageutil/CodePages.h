// Text from one Windows code page into another, for the stand-ins' messages.
#pragma once

#include <string>
#include <string_view>

namespace stage::util {

// Goes through UTF-16; characters the target lacks become its default
// character. From and To are code page numbers (CP_UTF8, CP_ACP, CP_OEMCP...).
std::string ConvertCodePage(std::string_view Text, unsigned From, unsigned To);

} // namespace stage::util
