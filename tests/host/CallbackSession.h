// A session that records what the callbacks report, and helpers that call the
// callback table as the compiler library does.
#pragma once

#include "TestSupport.h"
#include "host/CompilerCallbacks.h"
#include "session/Bcc32Compiler.h"
#include "session/FileAccess.h"
#include "session/TextSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferrule::test {

// Holds copies of what an event was given, so tests can look at it after the callback has
// returned. TRecording fills it by position, so the order of the members must match the lists in
// ShowMessage and ShowContext.
struct ReportedMessage {
    uint8_t Kind;
    int32_t Number;
    std::string FileName;
    int32_t Line;
    int32_t Context;
    std::string Text;
};

// Takes the place of the console program's session. TRecording stores the reported events in the
// public vectors, and Compile sets the state that the callbacks expect during the compile loop.
class RecordingSession : public TCompiler {
public:
    // FRecording is built from the events in force at that time and only then installed in their
    // place, so events it does not override keep their earlier receiver. Out and Err are declared
    // before it and are ready when SetOutput is called.
    RecordingSession() : TCompiler(false), FRecording(*this) {
        SetOutput(Out, Err);
        SetEvents(&FRecording);
    }

    // Compiles File from now on, as CompileFile does during the loop.
    void Compile(const std::string& FileName, const std::string& ObjName = "") {
        // FCompiling is set here and stays set. A test that needs the state outside the loop
        // clears it after this call.
        FCompiling = true;
        Current = std::make_unique<TCompilerFile>(FileName, nullptr, ObjName);
        // FCurrent is a plain pointer, while Current owns the object. A second call destroys the
        // earlier file, so pointers to it taken before are no longer valid.
        FCurrent = Current.get();
    }

    TStringSink Out, Err;
    std::unique_ptr<TCompilerFile> Current;
    std::vector<ReportedMessage> Messages, Contexts;
    std::vector<std::string> Fatals, Progress;
    // The answer given to the callback for each message. A test may change it before the message
    // is sent.
    int32_t MessageResult = 0;

protected:
    // The console's events, but what the callbacks report is recorded.
    struct TRecording : TForwardingEvents {
        explicit TRecording(RecordingSession& ASession)
            : TForwardingEvents(ASession.Events()), Session(ASession) {}
        int32_t ShowMessage(const TShownMessage& M) override {
            Session.Messages.push_back({M.Kind, M.Number, M.FileName, M.Line, M.Context, M.Text});
            return Session.MessageResult;
        }
        void ShowContext(const TShownMessage& M) override {
            Session.Contexts.push_back({M.Kind, M.Number, M.FileName, M.Line, M.Context, M.Text});
        }
        void ShowFatal(const std::string& Msg) override { Session.Fatals.push_back(Msg); }
        // Recorded as name and line count, such as "a.cpp:20010". The third argument is dropped.
        void ShowProgress(const std::string& FileName, int64_t Lines, int64_t) override {
            Session.Progress.push_back(FileName + ":" + std::to_string(Lines));
        }
        // The leading "step " keeps these entries apart from those of ShowProgress in the same
        // vector.
        void ShowProgressStep(const std::string& FileName, int32_t A, int32_t B) override {
            Session.Progress.push_back("step " + FileName + ":" + std::to_string(A) + "," +
                                       std::to_string(B));
        }
        RecordingSession& Session;
    } FRecording;
};

// The library's view: the table's entries with their argument lists as the
// library documents them.
struct Library {
    static int32_t OpenRead(const std::string& Name) {
        return CompilerCallbacks.OnOpenRead(Name.c_str());
    }
    static int32_t OpenWrite(const std::string& Name) {
        return CompilerCallbacks.OnOpenWrite(Name.c_str());
    }
    static void Close(int32_t Handle) { CompilerCallbacks.OnClose(uint32_t(Handle)); }
    // The table takes its arguments in the reverse order: origin, offset, handle. The helpers put
    // the handle first, so this swap must be kept in step with the table's declaration.
    static int32_t Seek(int32_t Handle, int32_t Offset, uint32_t Origin) {
        return CompilerCallbacks.OnSeek(Origin, Offset, uint32_t(Handle));
    }
    static int32_t Read(int32_t Handle, void* Buffer, uint32_t Count) {
        return CompilerCallbacks.OnRead(Count, Buffer, uint32_t(Handle));
    }
    // The length comes from the string's size, so data with zero bytes in it is written whole.
    static int32_t Write(int32_t Handle, const std::string& Data) {
        return CompilerCallbacks.OnWrite(uint32_t(Data.size()), Data.data(), uint32_t(Handle));
    }
    // The size pointer goes before the date pointer. Both have the same type, so the compiler
    // would not notice if they were exchanged.
    static int32_t FileInfo(int32_t Handle, int32_t& Date, int32_t& Size) {
        return CompilerCallbacks.OnFileInfo(&Size, &Date, uint32_t(Handle));
    }
    // The two literal zeros fill arguments that no test varies. Kind comes first here and last in
    // the table.
    static int32_t Message(uint8_t Kind, int32_t Number, const std::string& FileName, int32_t Line,
                           const std::string& Text, int32_t Context = 0) {
        return CompilerCallbacks.OnMessage(0, Text.c_str(), 0, Context, Line, FileName.c_str(),
                                           Number, Kind);
    }
    static void Context(uint8_t Kind, int32_t Number, const std::string& FileName, int32_t Line,
                        const std::string& Text, int32_t Context = 0) {
        CompilerCallbacks.OnContext(Text.c_str(), 0, Context, Line, FileName.c_str(), Number, Kind);
    }
    static int32_t Progress(uint8_t Kind, const std::string& FileName, int32_t Lines,
                            int32_t Position) {
        return CompilerCallbacks.OnProgress(Position, Lines, FileName.c_str(), Kind);
    }

    // The whole content behind Handle, in reads of Chunk bytes.
    static std::string ReadAll(int32_t Handle, uint32_t Chunk = 4096) {
        // One buffer serves all reads, and only the n bytes of each read are appended. The loop
        // ends at zero, the end of the file, and at a negative result too.
        std::string text, buffer(Chunk, '\0');
        for (int32_t n; (n = Read(Handle, buffer.data(), Chunk)) > 0;)
            text.append(buffer.data(), n);
        return text;
    }
    // Opens, reads whole and closes; "<missing>" when the open fails.
    static std::string Slurp(const std::string& Name) {
        int32_t handle = OpenRead(Name);
        // A failed open gives no handle, so there is nothing to close. An empty file gives an
        // empty string and can thus be told from a missing one.
        if (handle == -1)
            return "<missing>";
        std::string text = ReadAll(handle);
        Close(handle);
        return text;
    }
};

// A scratch folder and a session compiling a source in it.
class CallbackTest : public testing::Test {
protected:
    std::string Path(const std::string& Relative) const { return Scratch / Relative; }
    bool IsCached(const std::string& Relative) const {
        return Session.FileAccess().IsCached(Path(Relative));
    }

    // Declared before Session, so the session is destroyed first, while the folder object still
    // exists.
    ScratchDir Scratch;
    RecordingSession Session;
};

} // namespace ferrule::test
