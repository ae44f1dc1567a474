// How the console shows the compiler's messages: in the stand-alone
// compiler's form, or as "file(line): error E2451: text", the form that
// editors, IDE problem matchers and CI annotators read.
#pragma once

#include <cstdint>
#include <string>

enum class TMessageStyle { Classic, Msvc };

// The style a value of -messages= or FERRULECC_MESSAGES names: "msvc" in any
// case. False for any other value.
bool ParseMessageStyle(const std::string& Value, TMessageStyle& Style);

// A message of Kind in the Msvc style, Name as shown and Text as converted
// for the console: "Name(Line): error E2451: rest"; the location is Name
// alone for a Line of 0 or less, and a Text without an identifier ("E2451 ")
// in front goes whole, after "error: ". Hints and warnings are warnings,
// errors errors, fatal errors "fatal error"; located plain lines and other
// kinds are notes.
std::string MsvcMessageLine(uint8_t Kind, const std::string& Name, int32_t Line,
                            const std::string& Text);
