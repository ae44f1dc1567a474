// Records over a pipe between a compile worker and its coordinator: a 32-bit
// little-endian length, then the record's bytes. Under Wine every pipe read
// or write is a request to the one server that all processes of the run
// share, so a file's records go in one write and come out of few reads.
#pragma once

#include <windows.h>

#include <string>

#include "parallel/WorkerRecords.h"

// Larger frames are refused: no record of a compile comes near it.
constexpr uint32_t MaxRecordBytes = 64u << 20;

// False when the pipe is broken.
bool WriteRecord(HANDLE Pipe, const TWorkerRecord& Record);

// Records framed one after the other, written in one piece.
class TRecordBatch {
public:
    void Add(const TWorkerRecord& Record);
    size_t Size() const { return FFrames.size(); }
    // Writes what was added and empties the batch; false when the pipe is
    // broken.
    bool Flush(HANDLE Pipe);

private:
    std::string FFrames;
};

enum class TFrame { Incomplete, Whole, Bad };
// The frame at the start of Bytes: whole, with the length of its record in
// RecordSize, not all there yet, or too large to be one.
TFrame FrameAt(const char* Bytes, size_t Size, uint32_t& RecordSize);

// Reads a pipe's records, taking whatever the pipe holds at each read.
class TRecordReader {
public:
    explicit TRecordReader(HANDLE APipe) : FPipe(APipe) {}
    // Blocks until a whole record arrived; false at the end of the pipe or on
    // a frame that is not a record.
    bool Read(TWorkerRecord& Record);

private:
    HANDLE FPipe;
    // Bytes read and not yet taken, from FStart on.
    std::string FBuffer;
    size_t FStart = 0;
};
