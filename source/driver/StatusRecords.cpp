#include "ByteCursor.h"
#include "Utils.h"
#include "driver/Bcc32ConsoleCompiler.h"

std::string PackInt(int32_t Value) {
    std::string field;
    TByteWriter<std::string>(field).WriteU8(0x02).WriteI32(Value);
    return field;
}

std::string StatusRecord(char Kind, uint32_t ProcessId, const std::string& Payload) {
    std::string record(1, Kind);
    record += PackInt(static_cast<int32_t>(ProcessId));
    record += Payload;
    // Packed numbers can contain zero bytes, so the first NUL in a record need not be this closing
    // one.
    record += '\0';
    return record;
}

std::string ProgressPayload(int32_t Lines, const std::string& FileName, bool SendHeaderFiles) {
    std::string payload = PackInt(Lines);
    if (SendHeaderFiles)
        payload += ExtractFileName(ToBackslashes(FileName));
    return payload;
}

std::string MessagePayload(uint8_t Kind, int32_t Number, int32_t Line, int32_t Context,
                           const std::string& FileName, const std::string& Text) {
    // A plug-in knows no message without a line.
    return PackInt(Kind) + PackInt(Number) + PackInt(Line == NoMessageLine ? 0 : Line) +
           PackInt(Context) + ToBackslashes(FileName) + '\x01' + Text;
}

std::string AbortRegionName(uint32_t ProcessId, bool LocalNamespace) {
    return std::string(LocalNamespace ? "Local\\" : "") + "ferrule_Abort_" +
           std::to_string(ProcessId);
}
