// The ANSI text conversions of user32.dll that the driver needs, behind a
// seam that loads user32.dll only for text that needs it. Loading it costs a
// Wine process about 40 ms of start-up (it brings the graphics modules and
// their font set-up), more than a whole -automake check of a few hundred
// unchanged objects; printable ASCII, which file names and messages mostly
// are, is converted here without it, with the same result.
#pragma once

#include <cstddef>

// CharLowerBuffA: lower case by the ANSI code page, in place.
void AnsiLowerCase(char* Text, size_t Length);
// CharToOemBuffA: from the ANSI to the OEM code page, in place.
void AnsiToOemInPlace(char* Text, size_t Length);
