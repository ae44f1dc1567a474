// The path helpers on any bytes: a base folder and a path from the input.
// Built twice, for a single-byte and a double-byte ANSI code page; the
// properties that hold only where every byte is a character are checked in
// the first build only.
#include "FuzzCheck.h"
#include "Utils.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>

namespace {

#ifdef FERRULE_SHIM_DBCS
constexpr bool SingleByte = false;
#else
constexpr bool SingleByte = true;
#endif

bool IsDelimiter(char C) {
    return C == '\\' || C == '/';
}

std::string WithoutDelimiters(const std::string& Path) {
    std::string result;
    for (char c : Path)
        if (!IsDelimiter(c))
            result += c;
    return result;
}

// The elements of a path as ExtractFirstPathElement hands them out.
void CheckElements(const std::string& Path) {
    std::string rest = Path, element, joined;
    size_t steps = 0;
    for (;;) {
        ExtractFirstPathElement(rest, element);
        if (element.empty())
            break;
        FUZZ_CHECK(++steps <= Path.size());
        joined += element;
        if (SingleByte)
            FUZZ_CHECK(std::none_of(element.begin(), element.end(), IsDelimiter));
    }
    FUZZ_CHECK(rest.empty());
    if (SingleByte)
        FUZZ_CHECK(joined == WithoutDelimiters(Path));
}

bool IsRelative(const std::string& Path) {
    return !Path.empty() && Path[0] != '\\' && !(Path.size() > 2 && Path[1] == ':');
}

void CheckExpansion(const std::string& Base, const std::string& Path) {
    std::string expanded = ExpandRelativePath(Base, Path);
    FUZZ_CHECK(ExpandOptionalPath(Base, Path) == (Path.empty() ? std::string() : expanded));
    // A drive-rooted base: ".." stops at the drive, no "." or ".." is left,
    // and an element of Path only ever lands behind the base.
    bool rootedBase = Base.size() >= 3 && Base[1] == ':' && Base[2] == '\\' &&
                      Base.find('/') == std::string::npos;
    if (!SingleByte || !rootedBase || !IsRelative(Path))
        return;
    FUZZ_CHECK(expanded.compare(0, 2, Base, 0, 2) == 0);
    std::string rest = expanded.substr(2), element;
    while (ExtractFirstPathElement(rest, element), !element.empty())
        FUZZ_CHECK(element != ".." || Base.find("..") != std::string::npos);
}

void CheckExtension(const std::string& Name, const std::string& Ext) {
    if (HasFileExt(Name, Ext)) {
        FUZZ_CHECK(Name.size() >= Ext.size() && !Ext.empty() && Ext[0] == '.');
        auto lower = [](char C) { return C >= 'A' && C <= 'Z' ? char(C - 'A' + 'a') : C; };
        for (size_t i = 0; i < Ext.size(); ++i)
            FUZZ_CHECK(lower(Name[Name.size() - Ext.size() + i]) == lower(Ext[i]));
    }
    if (SingleByte)
        FUZZ_CHECK(HasFileExt(Name + ".obj", ".OBJ"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    FuzzedDataProvider input(Data, Size);
    std::string base = input.ConsumeRandomLengthString(300);
    std::string ext = input.ConsumeRandomLengthString(8);
    std::string path = input.ConsumeRemainingBytesAsString();

    std::string backslashed = ToBackslashes(path);
    FUZZ_CHECK(backslashed.size() == path.size());
    FUZZ_CHECK(backslashed.find('/') == std::string::npos);

    CheckElements(path);
    CheckExpansion(base, path);
    CheckExpansion(base, backslashed);
    CheckExpansion(std::string(), path);
    CheckExtension(path, ext);
    return 0;
}
