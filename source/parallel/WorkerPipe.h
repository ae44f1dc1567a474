// Records over a pipe between a compile worker and its coordinator: a 32-bit
// little-endian length, then the record's bytes.
#pragma once

#include <windows.h>

#include "parallel/WorkerRecords.h"

// Larger frames are refused: no record of a compile comes near it.
constexpr uint32_t MaxRecordBytes = 64u << 20;

// False when the pipe is broken.
bool WriteRecord(HANDLE Pipe, const TWorkerRecord& Record);
// Blocks until a whole record arrived; false at the end of the pipe or on a
// frame that is not a record.
bool ReadRecord(HANDLE Pipe, TWorkerRecord& Record);
