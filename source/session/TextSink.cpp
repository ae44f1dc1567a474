#include "session/TextSink.h"

void TStdioSink::Write(const std::string& Text) {
    std::fwrite(Text.data(), 1, Text.size(), FStream);
}

void TStdioSink::Flush() {
    std::fflush(FStream);
}

TTextSink& StandardOutput() {
    static TStdioSink sink(stdout);
    return sink;
}

TTextSink& StandardError() {
    static TStdioSink sink(stderr);
    return sink;
}
