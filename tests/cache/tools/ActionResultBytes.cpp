// ActionResult bytes across the Wine boundary, for a Linux-side check with
// protoc:
//   action_result_bytes encode FOLDER   writes each case below as FOLDER/NAME.bin
//   action_result_bytes decode FILE     prints what FILE decodes to, or
//                                       "malformed"
#include "cache/ActionResult.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

TBlobRef Blob(const char* Hex, int64_t Size) {
    TBlobRef blob;
    TDigest::FromHex(Hex, blob.Digest);
    blob.Size = Size;
    return blob;
}

const char HashA[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const char HashB[] = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

const struct {
    const char* Name;
    TActionResult Result;
} Cases[] = {
    {"empty", {}},
    {"object", {{{"obj/a.obj", Blob(HashA, 0)}}, 0, ""}},
    {"failed", {{{"a.obj", Blob(HashA, 1234)}, {"a.asm", Blob(HashB, int64_t(3) << 33)}}, -2, ""}},
    {"inline", {{}, 0, std::string("bytes\0\xff", 7)}},
};

int Encode(const std::string& Folder) {
    for (const auto& c : Cases) {
        std::ofstream out(Folder + "/" + c.Name + ".bin", std::ios::binary);
        out << EncodeActionResult(c.Result);
        if (!out)
            return 1;
    }
    return 0;
}

int Decode(const char* File) {
    std::ifstream in(File, std::ios::binary);
    if (!in)
        return 1;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TActionResult result;
    if (!DecodeActionResult(bytes, result)) {
        std::printf("malformed\n");
        return 0;
    }
    for (const TOutputFile& file : result.OutputFiles)
        std::printf("file %s %s %lld\n", file.Path.c_str(), file.Blob.Digest.Hex().c_str(),
                    static_cast<long long>(file.Blob.Size));
    std::printf("exit_code %d\n", static_cast<int>(result.ExitCode));
    if (!result.StdoutRaw.empty())
        std::printf("stdout_raw %u bytes\n", static_cast<unsigned>(result.StdoutRaw.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "encode") == 0)
        return Encode(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "decode") == 0)
        return Decode(argv[2]);
    std::fprintf(stderr, "usage: action_result_bytes encode FOLDER | decode FILE\n");
    return 2;
}
