// The back end's host services, served from the caller's callback table and
// traced on the way.
#pragma once

#include "CallbackTable.h"
#include "CompilerHost.h"

namespace stage {

class CallbackHost : public CompilerHost {
public:
    explicit CallbackHost(const CompilerCallbacks& Callbacks) : FCallbacks(Callbacks) {}
    CallbackHost(const CallbackHost&) = delete;
    CallbackHost& operator=(const CallbackHost&) = delete;

    int32_t OpenRead(const char* FileName) override;
    int32_t OpenWrite(const char* FileName) override;
    void Close(int32_t Handle) override;
    int32_t Seek(int32_t Handle, int32_t Offset, int32_t Origin) override;
    int32_t Read(int32_t Handle, void* Buffer, int32_t Count) override;
    int32_t Write(int32_t Handle, const void* Buffer, int32_t Count) override;
    int32_t FileDate(const char* FileName) override;
    int32_t FileInfo(int32_t Handle, int32_t& Date, int32_t& Size) override;
    void Context(MessageKind Kind, int32_t Number, const char* FileName, int32_t Line,
                 int32_t Depth, const char* Text) override;
    int32_t Progress(int32_t Kind, const char* FileName, int32_t Lines, int32_t Position) override;
    void Message(MessageKind Kind, int32_t Number, const char* FileName, int32_t Line,
                 const char* Text) override;

    // Lines of the last reading report: the lines this compile read.
    int32_t LinesRead() const { return FLinesRead; }

private:
    const CompilerCallbacks& FCallbacks;
    int32_t FLinesRead = 0;
};

} // namespace stage
