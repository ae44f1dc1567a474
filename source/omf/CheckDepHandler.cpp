// The staleness handler: recorded dates against current ones, recorded option
// text against the expected one, the latter in any argument order.
#include "omf/OmfReader.h"

#include "Utils.h"

#include <windows.h>

#include <algorithm>

namespace {

// Collation order of the user's locale, letter case counting. Strings that
// the locale deems equal (a soft hyphen ignored, ß against ss), or that it
// cannot compare (0), are ordered by their bytes, so that equal collections of
// arguments always sort alike.
bool CollatesBefore(const std::string& A, const std::string& B) {
    int order = CompareStringA(LOCALE_USER_DEFAULT, 0, A.data(), static_cast<int>(A.size()),
                               B.data(), static_cast<int>(B.size()));
    if (order != CSTR_EQUAL && order != 0)
        return order == CSTR_LESS_THAN;
    return A < B;
}

// Clears List and fills it with the arguments of Text, sorted.
void SplitSorted(const std::string& Text, TStringList& List) {
    List.clear();
    // An empty text would make the splitter take the process's command line.
    if (!Text.empty())
        SplitCommandLine(&List, Text.c_str(), false);
    std::sort(List.begin(), List.end(), CollatesBefore);
}

// The split, sorted form of the last expected text that needed an order-free
// comparison; kept for the run, so that a run checking many objects against
// one text splits and sorts it once.
struct TSortedOptionsCache {
    std::string CachedOptionsText;
    TStringList CachedOptionsList;
};

const TStringList& SortedExpectedOptions(const std::string& Expected) {
    static TSortedOptionsCache cache;
    if (cache.CachedOptionsText != Expected) {
        cache.CachedOptionsText = Expected;
        SplitSorted(Expected, cache.CachedOptionsList);
    }
    return cache.CachedOptionsList;
}

} // namespace

TCheckDepHandler::TCheckDepHandler(std::string ExpectedOptions, TFileDateFunction GetFileDate)
    : FOptions(std::move(ExpectedOptions)), FGetFileDate(std::move(GetFileDate)) {
}

bool TCheckDepHandler::CheckDependency(const std::string& FileName, int32_t RecordedDate) {
    const TFileStamp current = FGetFileDate ? FGetFileDate(FileName) : FileStamp(FileName);
    // A file without a date never matches, not even a damaged record's -1.
    if (current.Date == RecordedDate && current.Date != -1) {
        FNewestWriteTime = std::max(FNewestWriteTime, current.WriteTime);
        return true;
    }
    FOutOfDate = true;
    return false;
}

bool TCheckDepHandler::CheckOptions(const std::string& OptionsText) {
    if (FOptions.empty() || OptionsText == FOptions)
        return true;
    if (OptionsText.size() == FOptions.size()) {
        if (OptionsText == FAcceptedOptions)
            return true;
        if (HoldsSameArguments(OptionsText)) {
            FAcceptedOptions = OptionsText;
            return true;
        }
    }
    FOutOfDate = true;
    return false;
}

bool TCheckDepHandler::HoldsSameArguments(const std::string& OptionsText) const {
    // The splitter stops at a zero byte, which no command line holds: such a
    // text is damaged and would otherwise be compared only up to that byte.
    if (OptionsText.find('\0') != std::string::npos)
        return false;
    const TStringList& expected = SortedExpectedOptions(FOptions);
    TStringList recorded;
    recorded.reserve(expected.size());
    SplitSorted(OptionsText, recorded);
    return recorded == expected;
}
