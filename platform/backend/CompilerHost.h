// The services the compiler library offers its back end: every file access,
// message and progress report of a compile goes through them. The library
// serves them from the callback table its caller handed to CppInitialize.
#pragma once

#include <cstdint>

namespace stage {

enum class MessageKind : int32_t { Hint = 0, Warning = 1, Error = 2, Fatal = 3, Located = 4 };

class CompilerHost {
public:
    // File handles are the host's values; -1 marks a failed open.
    virtual int32_t OpenRead(const char* FileName) = 0;
    virtual int32_t OpenWrite(const char* FileName) = 0;
    virtual void Close(int32_t Handle) = 0;
    // Origin 0 from the start, 1 from the current position, 2 from the end.
    virtual int32_t Seek(int32_t Handle, int32_t Offset, int32_t Origin) = 0;
    // Bytes read; fewer than Count at the end of the file.
    virtual int32_t Read(int32_t Handle, void* Buffer, int32_t Count) = 0;
    // Bytes written, 0 on failure.
    virtual int32_t Write(int32_t Handle, const void* Buffer, int32_t Count) = 0;
    // Local DOS date (high 16 bits) and time (low 16 bits), or -1.
    virtual int32_t FileDate(const char* FileName) = 0;
    // 0, or -1 when the host has no answer; Date may be -1 on success.
    virtual int32_t FileInfo(int32_t Handle, int32_t& Date, int32_t& Size) = 0;
    // A line that introduces or locates messages (no message identifier).
    virtual void Context(MessageKind Kind, int32_t Number, const char* FileName, int32_t Line,
                         int32_t Depth, const char* Text) = 0;
    // Kind 1: reading (Lines read in this compile, Position: line in FileName);
    // kind 2: a phase starts (Lines: the phase). -1 asks the compile to stop.
    virtual int32_t Progress(int32_t Kind, const char* FileName, int32_t Lines,
                             int32_t Position) = 0;
    // Text begins with the five-character message identifier and a blank,
    // except for kind Located.
    virtual void Message(MessageKind Kind, int32_t Number, const char* FileName, int32_t Line,
                         const char* Text) = 0;

protected:
    ~CompilerHost() = default;
};

} // namespace stage

// The back end's entry: compiles Source with the option text of the library's
// caller. Non-zero when an object file was written.
extern "C" int32_t COMPILE(stage::CompilerHost* Host, const char* Source, const char* Options);
// Which run-time routines and memcmp call sites of the back end no longer hold
// their built code (stage::RuntimeChanges); for the library's trace.
extern "C" const char* RUNTIME_CHANGES();
