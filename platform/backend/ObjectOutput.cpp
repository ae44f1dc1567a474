/*
 * Builds the object module of a compile and writes it through the host. BuildObjectModule lays out
 * one code segment with a stub per public name; WriteOutputFile opens the file and lets
 * WriteModule produce OMF records or assembler source. Both forms go through HostWriter, which
 * remembers the first failure and the bytes taken, so success is decided once, after the last
 * write.
 */
#include "ObjectOutput.h"

#include "AsmWriter.h"
#include "HostHandle.h"
#include "OutputCheck.h"
#include "ProcessEnd.h"
#include "RuntimeBytes.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace stage {
namespace {

constexpr size_t MaxNameLength = 255;

// Assembler source goes out in pieces of this size.
constexpr size_t SourcePiece = 32768;

// Cutting the module and dependency names here also keeps them within the length beyond which
// WriteAsmSource throws.
std::string Counted(const std::string& Name) {
    return Name.substr(0, MaxNameLength);
}

// Counts what the host took; the first short write ends the writing.
class HostWriter {
public:
    HostWriter(CompilerHost& Host, int32_t Handle) : FHost(Host), FHandle(Handle) {}

    void Write(const void* Data, size_t Size) {
        if (FFailed)
            return;
        int32_t written = FHost.Write(FHandle, Data, int32_t(Size));
        FFailed = written != int32_t(Size);
        // A negative answer of the host counts as no bytes, so the total never shrinks.
        FWritten += std::max(written, 0);
        FCheck.Wrote(FHost, FHandle, FWritten);
    }

    void Fail() { FFailed = true; }
    bool Failed() const { return FFailed; }
    int32_t Written() const { return FWritten; }

private:
    CompilerHost& FHost;
    int32_t FHandle;
    bool FFailed = false;
    int32_t FWritten = 0;
    OutputCheck FCheck;
};

void WriteModule(HostWriter& Writer, const omf::ObjectModule& Module, OutputForm Form) {
    if (Form == OutputForm::Object) {
        omf::WriteObjectModule(
            Module, [&](const uint8_t* Record, size_t Size) { Writer.Write(Record, Size); });
        return;
    }
    // The scanner's names all have a source form; should one not, the output
    // fails like a file that cannot be written, and nothing throws out of the
    // compile.
    std::string source;
    // The source is complete before its first byte goes out, so a module without a source form
    // fails with nothing written.
    try {
        source = WriteAsmSource(Module);
    } catch (const std::invalid_argument&) {
        Writer.Fail();
        return;
    }
    // The last piece is shorter: 70000 bytes go out as 32768, 32768 and 4464.
    for (size_t at = 0; at < source.size(); at += SourcePiece)
        Writer.Write(source.data() + at, std::min(SourcePiece, source.size() - at));
}

} // namespace

omf::ObjectModule BuildObjectModule(const ModuleParts& Parts) {
    omf::ObjectModule module;
    module.Name = Counted(Parts.Name);
    module.Translator = Parts.Translator;
    for (const auto& dependency : Parts.Dependencies)
        module.Dependencies.push_back({Counted(dependency.File), dependency.DosDateTime});

    std::vector<std::string> names;
    // The cut names are compared, so two names that share their first 255 bytes give one public,
    // at the place of the first.
    std::unordered_set<std::string> seen;
    for (const auto& name : Parts.Publics)
        if (seen.insert(Counted(name)).second)
            names.push_back(Counted(name));

    module.Segments.push_back({"_TEXT", "CODE", omf::SegmentAlign::Dword, true, {}});
    std::vector<uint8_t>& code = module.Segments[0].Data;
    // Three names give 12 bytes, with stubs at offsets 0, 4 and 8. No names give an empty segment.
    code.resize(names.size() * sizeof PublicStub);
    // The padding first, then each stub's code over it.
    FillBytes(code.data(), PublicStub[3], code.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const uint32_t offset = uint32_t(i * sizeof PublicStub);
        // The last stub byte is left out of the copy because the fill has already put it there.
        CopyBytes(code.data() + offset, PublicStub, sizeof PublicStub - 1);
        module.Publics.push_back({names[i], 0, offset});
    }
    return module;
}

std::string OutputFileName(const std::string& ObjectName, OutputForm Form) {
    if (Form == OutputForm::Object)
        return ObjectName;
    // The separators are searched along with the dot so that a dot in a folder name is not taken
    // for an extension: "a.b\main" becomes "a.b\main.asm", and "out\main.obj" becomes
    // "out\main.asm".
    const size_t dot = ObjectName.find_last_of(".\\/:");
    const bool hasExtension = dot != std::string::npos && ObjectName[dot] == '.';
    return WithSuffix(
        std::string_view(ObjectName).substr(0, hasExtension ? dot : std::string::npos), ".asm");
}

bool WriteOutputFile(CompilerHost& Host, Reporter& Reporter, const std::string& FileName,
                     const omf::ObjectModule& Module, OutputForm Form) {
    HostHandle file(Host, Host.OpenWrite(FileName.c_str()));
    if (file.Get() == -1) {
        Reporter.Report(Messages::CannotCreateObject, FileName);
        return false;
    }
    HostWriter writer(Host, file.Get());
    WriteModule(writer, Module, Form);
    ProcessEndPoint();
    // The position the host reports must be what was handed to it.
    bool complete = !writer.Failed() && Host.Seek(file.Get(), 0, 1) == writer.Written();
    file.Close();
    if (!complete)
        Reporter.Report(Messages::CannotWriteObject, FileName);
    return complete;
}

} // namespace stage
