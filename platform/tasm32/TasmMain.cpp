// tasm32.exe: assembles one source of the stage dialect into an OMF object.
// Messages go to standard output; the exit code is 0 on success, 1 otherwise.

#include "AsmAssembler.h"
#include "FileNames.h"
#include "OmfObjectWriter.h"
#include "TasmCommandLine.h"
#include "WholeFiles.h"

#include <windows.h>

#include <cstdio>
#include <exception>

namespace {

using namespace stage;

int Fatal(const std::string& Text) {
    std::printf("**Fatal** %s\n", Text.c_str());
    return 1;
}

int Assemble(const tasm::TasmFiles& Files) {
    std::string source;
    if (!util::ReadWholeFile(Files.Source, source))
        return Fatal("Unable to open source file: " + Files.Source);
    const tasm::AsmResult result = tasm::AssembleSource(source, util::FileNamePart(Files.Source));
    if (!result.Errors.empty()) {
        for (const auto& error : result.Errors)
            std::printf("**Error** %s(%d) %s\n", Files.Source.c_str(), error.Line,
                        error.Text.c_str());
        // An object of an earlier run must not pass for this source's.
        DeleteFileA(Files.Object.c_str());
        return 1;
    }
    std::vector<uint8_t> object;
    try {
        object = omf::WriteObjectModule(result.Module);
    } catch (const std::exception& Failure) {
        DeleteFileA(Files.Object.c_str());
        return Fatal(Files.Source + ": " + Failure.what());
    }
    if (!util::WriteWholeFile(Files.Object, object)) {
        DeleteFileA(Files.Object.c_str());
        return Fatal("Unable to write object file: " + Files.Object);
    }
    return 0;
}

} // namespace

int main() {
    tasm::TasmFiles files;
    std::string error;
    if (!tasm::ParseTasmArguments(tasm::ArgumentsOf(GetCommandLineA()), files, error)) {
        std::printf("Syntax: tasm32 source[.asm] [, object[.obj]]\n");
        return Fatal(error);
    }
    return Assemble(files);
}
