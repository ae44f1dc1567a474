/*
 * Turns the back end's host calls into calls of the caller's callback table. The methods take
 * arguments in contract order, and the lambdas pass them on reversed, as the table's entries
 * expect; the values after each lambda serve only the trace and stay in contract order. When
 * changing a signature, keep both lists in step. The table is held by reference, so it must
 * outlive the host.
 */
#include "CallbackHost.h"

#include "Trace.h"

namespace stage {

// The table's Spare and Extra arguments carry nothing here.
constexpr int32_t Unused = 0;

int32_t CallbackHost::OpenRead(const char* FileName) {
    return Traced(
        "OnOpenRead", [&] { return FCallbacks.OnOpenRead(FileName); }, FileName);
}

int32_t CallbackHost::OpenWrite(const char* FileName) {
    return Traced(
        "OnOpenWrite", [&] { return FCallbacks.OnOpenWrite(FileName); }, FileName);
}

void CallbackHost::Close(int32_t Handle) {
    Traced(
        "OnClose", [&] { FCallbacks.OnClose(Handle); }, Handle);
}

int32_t CallbackHost::Seek(int32_t Handle, int32_t Offset, int32_t Origin) {
    return Traced(
        "OnSeek", [&] { return FCallbacks.OnSeek(Origin, Offset, Handle); }, Handle, Offset,
        Origin);
}

int32_t CallbackHost::Read(int32_t Handle, void* Buffer, int32_t Count) {
    return Traced(
        "OnRead", [&] { return FCallbacks.OnRead(Count, Buffer, Handle); }, Handle, Buffer, Count);
}

int32_t CallbackHost::Write(int32_t Handle, const void* Buffer, int32_t Count) {
    return Traced(
        "OnWrite", [&] { return FCallbacks.OnWrite(Count, Buffer, Handle); }, Handle, Buffer,
        Count);
}

int32_t CallbackHost::FileDate(const char* FileName) {
    return Traced(
        "OnFileDate", [&] { return FCallbacks.OnFileDate(FileName); }, FileName);
}

// The second lambda runs after the callback has returned, so the trace shows the Date and Size it
// filled in. The addresses are traced as arguments, cast to const void* to select the address form
// of TraceValue.
int32_t CallbackHost::FileInfo(int32_t Handle, int32_t& Date, int32_t& Size) {
    return TracedWithOutputs(
        "OnFileInfo", [&] { return FCallbacks.OnFileInfo(&Size, &Date, Handle); },
        [&] { return " [Date " + TraceValue(Date) + ", Size " + TraceValue(Size) + "]"; }, Handle,
        static_cast<const void*>(&Date), static_cast<const void*>(&Size));
}

void CallbackHost::Context(MessageKind Kind, int32_t Number, const char* FileName, int32_t Line,
                           int32_t Depth, const char* Text) {
    int32_t kind = int32_t(Kind);
    Traced(
        "OnContext",
        [&] { FCallbacks.OnContext(Text, Unused, Depth, Line, FileName, Number, kind); }, kind,
        Number, FileName, Line, Depth, Unused, Text);
}

int32_t CallbackHost::Progress(int32_t Kind, const char* FileName, int32_t Lines,
                               int32_t Position) {
    // The latest report replaces the earlier one, so the count is treated as a running total, not
    // an increment. It is stored before the callback runs, and CppCompile adds it to the library's
    // total after the compile.
    if (Kind == 1)
        FLinesRead = Lines;
    return Traced(
        "OnProgress", [&] { return FCallbacks.OnProgress(Position, Lines, FileName, Kind); }, Kind,
        FileName, Lines, Position);
}

// The callback's result appears in the trace but is not passed back, since the back end's
// interface expects none here.
void CallbackHost::Message(MessageKind Kind, int32_t Number, const char* FileName, int32_t Line,
                           const char* Text) {
    int32_t kind = int32_t(Kind);
    Traced(
        "OnMessage",
        [&] {
            return FCallbacks.OnMessage(Unused, Text, Unused, Unused, Line, FileName, Number, kind);
        },
        kind, Number, FileName, Line, Unused, Unused, Text, Unused);
}

} // namespace stage
