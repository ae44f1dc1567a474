#include "JsonText.h"

#include <cstdio>

#include "streams/SourceEncoding.h"

std::string JsonString(const std::string& Ansi) {
    std::string utf8;
    AppendAnsiAsUtf8(utf8, Ansi);
    std::string text = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            text += escaped;
        } else
            text += char(c);
    }
    return text + "\"";
}
