// The opt-in record of what crosses the library's boundary: with STAGE_TRACE
// naming a file, every export call and every callback call is appended to it,
// one line each, with its arguments and result.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace stage {

class Trace {
public:
    // The process's trace, opened from STAGE_TRACE on first use.
    static Trace& Instance();

    bool Enabled() const { return FFile != nullptr; }
    void Write(const std::string& Line);

    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

private:
    Trace();
    ~Trace();
    void* FFile = nullptr; // the file's handle; null when tracing is off
    // A mutex all traced processes share: one append at a time.
    void* FTurns = nullptr;
};

// Arguments as the trace shows them: strings in double quotes as they are,
// numbers in decimal, addresses in hexadecimal.
std::string TraceValue(const char* Text);
std::string TraceValue(int32_t Number);
std::string TraceValue(const void* Address);

inline void AppendTraceValues(std::string&) {
}

template <typename First, typename... Rest>
void AppendTraceValues(std::string& Line, const First& Value, const Rest&... More) {
    Line += TraceValue(Value);
    if (sizeof...(More) > 0)
        Line += ", ";
    AppendTraceValues(Line, More...);
}

template <typename... Args> std::string TraceCall(const char* Name, const Args&... Values) {
    std::string line = Name;
    line += '(';
    AppendTraceValues(line, Values...);
    line += ')';
    return line;
}

// Runs Call and traces it as Name(Values...) = result, followed by the
// text of Outputs (what the call gave back through pointers). A call that
// throws is traced as such and the exception goes on.
template <typename Call, typename Describe, typename... Args>
auto TracedWithOutputs(const char* Name, Call&& Run, Describe&& Outputs, const Args&... Values)
    -> decltype(Run()) {
    Trace& trace = Trace::Instance();
    if (!trace.Enabled())
        return Run();
    std::string line = TraceCall(Name, Values...);
    try {
        if constexpr (std::is_void_v<decltype(Run())>) {
            Run();
            trace.Write(line + Outputs());
        } else {
            auto result = Run();
            trace.Write(line + " = " + TraceValue(result) + Outputs());
            return result;
        }
    } catch (...) {
        trace.Write(line + " threw an exception");
        throw;
    }
}

template <typename Call, typename... Args>
auto Traced(const char* Name, Call&& Run, const Args&... Values) -> decltype(Run()) {
    return TracedWithOutputs(
        Name, Run, [] { return std::string(); }, Values...);
}

} // namespace stage
