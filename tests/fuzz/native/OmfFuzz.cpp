// The object walk of the staleness check on any bytes: the records read by a
// walk that only collects, the check itself against dates and options taken
// from that walk, and the option records written behind any object read back.
#include "FuzzCheck.h"
#include "Utils.h"
#include "omf/OmfReader.h"
#include "streams/FileStreams.h"

#include "win32/MemoryFiles.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

const std::string ObjectName = "C:\\work\\a.obj";

// Dates as the walk recorded them, or -1 ("missing") for the chosen names.
TFileDateFunction DatesOf(const TOmfFile& Object, bool AllPresent) {
    std::map<std::string, int32_t> dates;
    for (const TOmfDependency& dependency : Object.Dependencies())
        dates[dependency.FileName] = dependency.Date;
    return [dates, AllPresent](const std::string& Name) {
        auto found = dates.find(Name);
        return found == dates.end() || !AllPresent ? -1 : found->second;
    };
}

void CheckStaleness(const std::string& Bytes, FuzzedDataProvider& Input) {
    MemoryFiles::Put(ObjectName, Bytes);
    TOmfFile collected(ObjectName, nullptr);
    const bool allPresent = Input.ConsumeBool();
    std::string expected;
    switch (Input.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        expected = collected.OptionsText();
        break;
    case 1: {
        // The recorded arguments in another order: the same options.
        TStringList arguments;
        if (!collected.OptionsText().empty())
            SplitCommandLine(&arguments, collected.OptionsText().c_str(), false);
        std::reverse(arguments.begin(), arguments.end());
        expected = JoinStrings(arguments, " ");
        break;
    }
    default:
        expected = Input.ConsumeRandomLengthString(600);
    }
    bool stale = IsObjectStale(ObjectName, expected, DatesOf(collected, allPresent));
    // What the check can never accept: no dependency, a module that is not
    // complete, a dependency whose file is gone. (Damaged option records
    // behind a complete module are judged by the option comparison.)
    if (collected.Dependencies().empty() || !collected.Complete() || !allPresent)
        FUZZ_CHECK(stale);
    FUZZ_CHECK(IsObjectStale("C:\\work\\missing.obj", expected, DatesOf(collected, true)));
    FUZZ_CHECK(MemoryFiles::OpenHandles() == 0);
}

void CheckOptionRecords(const std::string& Object, const std::string& Options) {
    // The records are appended at the object's end; no option record can
    // start before offset 4.
    if (Object.size() < 4)
        return;
    std::string bytes = Object + BuildOptionRecords(Options, int64_t(Object.size()));
    TMemoryStream stream(bytes);
    FUZZ_CHECK(FindOptionTrailer(stream) == int64_t(Object.size()));
    MemoryFiles::Put(ObjectName, bytes);
    TOmfFile object(ObjectName, nullptr);
    // The walk from the option records comes first; the object's own records
    // may add more text behind it.
    FUZZ_CHECK(object.OptionsText().compare(0, Options.size(), Options) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    FuzzedDataProvider input(Data, Size);
    const int mode = input.ConsumeIntegralInRange<int>(0, 3);
    std::string options = mode == 3 ? input.ConsumeRandomLengthString(1000) : std::string();
    std::string object = input.ConsumeRemainingBytesAsString();
    MemoryFiles::Clear();
    if (mode == 3) {
        CheckOptionRecords(object, options);
    } else {
        FuzzedDataProvider choices(Data, std::min<size_t>(Size, 8));
        CheckStaleness(object, choices);
    }
    TMemoryStream stream(object);
    int64_t offset = FindOptionTrailer(stream);
    FUZZ_CHECK(offset == -1 || (offset >= 4 && object.size() >= 16));
    return 0;
}
