// An in-memory host for the back end's pieces: files from a map, output files
// kept by name, and every message, context and progress report logged.
#pragma once

#include "CompilerHost.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace stage::test {

class FakeHost : public CompilerHost {
public:
    std::map<std::string, std::string> Files;   // what OpenRead finds
    std::map<std::string, int32_t> Dates;       // FileDate; missing names give -1
    std::map<std::string, std::string> Written; // closed output files
    // "message <kind> <number> <file> <line> <text>", "context <kind> <file>
    // <line> <depth> <text>", "progress <kind> <file> <lines> <position>".
    std::vector<std::string> Events;
    std::vector<std::string> Opened; // FileName of every OpenRead call
    std::vector<int32_t> ReadCounts; // Count of every Read call
    std::vector<size_t> WriteSizes;  // Count of every Write call
    std::vector<std::string> Seeks;  // "<offset>,<origin>"
    int Closes = 0;
    int OpenHandles = 0;
    int StopAtProgress = -1; // answer -1 from this progress call on (0 = the first)
    bool ThrowOnRead = false;
    bool FailCreate = false;
    size_t WriteLimit = SIZE_MAX; // bytes accepted in total by Write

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

    // Events that begin with Prefix ("message", "context", ...).
    std::vector<std::string> EventsOf(const std::string& Prefix) const;

private:
    struct OpenFile {
        std::string Name;
        std::string Data;
        size_t Position = 0;
        bool Output = false;
    };
    OpenFile& File(int32_t Handle);

    std::map<int32_t, OpenFile> FOpen;
    int32_t FNextHandle = 100;
    int FProgressCalls = 0;
    size_t FWrittenTotal = 0;
};

} // namespace stage::test
