// Reading and writing a file in one piece, for the stand-in programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stage::util {

// Appends the file's contents to Contents; false when it cannot be opened or
// a read fails.
bool ReadWholeFile(const std::string& Name, std::string& Contents);
bool ReadWholeFile(const std::string& Name, std::vector<uint8_t>& Contents);

// Creates or truncates the file and writes Bytes; false when it cannot be
// created or not all of it was written and closed. A failed write leaves the
// file behind: callers decide whether to delete it, so that GetLastError still
// tells why.
bool WriteWholeFile(const std::string& Name, const std::vector<uint8_t>& Bytes);

} // namespace stage::util
