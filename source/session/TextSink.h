// Where the driver's console text goes: a standard stream, or a string that a
// test reads back.
#pragma once

#include <cstdio>
#include <string>

class TTextSink {
public:
    virtual ~TTextSink() = default;
    // "\n" ends a line; a stream sink writes it as CR LF.
    virtual void Write(const std::string& Text) = 0;
    virtual void Flush() = 0;
    // Bytes a child program wrote to the same stream: passed on as they are,
    // after what was written before.
    virtual void WriteRaw(const std::string& Bytes) { Write(Bytes); }

    void WriteLine(const std::string& Text) { Write(Text + "\n"); }
};

class TStdioSink : public TTextSink {
public:
    explicit TStdioSink(std::FILE* AStream) : FStream(AStream) {}
    void Write(const std::string& Text) override;
    void Flush() override;
    void WriteRaw(const std::string& Bytes) override;

private:
    std::FILE* FStream;
};

class TStringSink : public TTextSink {
public:
    void Write(const std::string& Text) override { FText += Text; }
    void Flush() override { ++FFlushes; }

    const std::string& Text() const { return FText; }
    int Flushes() const { return FFlushes; }
    void Clear() { FText.clear(); }

private:
    std::string FText;
    int FFlushes = 0;
};

TTextSink& StandardOutput();
TTextSink& StandardError();
