/*
 * Sends text through a C stream and raw bytes to the handle beneath it, flushing the stream before
 * the raw bytes so that both arrive in the order written.
 */
#include "session/TextSink.h"

#include <io.h>
#include <windows.h>

void TStdioSink::Write(const std::string& Text) {
    std::fwrite(Text.data(), 1, Text.size(), FStream);
}

void TStdioSink::Flush() {
    std::fflush(FStream);
}

void TStdioSink::WriteRaw(const std::string& Bytes) {
    std::fflush(FStream);
    // The stream's own handle, past the text mode's line-end translation.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(FStream)));
    size_t done = 0;
    while (done < Bytes.size()) {
        DWORD written = 0;
        // A short write goes on from done; a failure or a zero count drops the rest, so the loop
        // cannot spin.
        if (!WriteFile(handle, Bytes.data() + done, static_cast<DWORD>(Bytes.size() - done),
                       &written, nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

TTextSink& StandardOutput() {
    static TStdioSink sink(stdout);
    return sink;
}

TTextSink& StandardError() {
    static TStdioSink sink(stderr);
    return sink;
}
