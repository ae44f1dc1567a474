// The file system of the native fuzz builds: named byte strings in memory,
// opened through the Win32 shim. Each fuzz input puts its files here.
#pragma once

#include <cstdint>
#include <string>

namespace MemoryFiles {

void Put(const std::string& Name, std::string Bytes);
// Removes every file; handles still open keep reading what they had.
void Clear();
// Reads fail once this many bytes have been delivered by one handle
// (-1: never), as a damaged disk or a vanished network share would.
void FailReadsAfter(int64_t Bytes);
// Handles open now; a part that forgets to close one leaves it counted.
int OpenHandles();

} // namespace MemoryFiles
