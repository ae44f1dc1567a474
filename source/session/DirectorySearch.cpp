/*
 * Answers lookups of file names from a folder's listing once enough names in that folder were
 * asked for, and from the system otherwise. Both public searches go through ListedFolderOf, which
 * splits the name, counts it for its folder and may start a listing through TryListing and
 * ListFolder. FindFirst takes only a hit from the list, while IsSurelyMissing takes only the
 * absence of a name. A listing stays in FFolders as it was taken; nothing here refreshes it.
 */
#include "session/DirectorySearch.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsPlainNameByte(unsigned char c) {
    // Angle brackets and the double quote act as wildcards in Windows name matching, as * and ?
    // do.
    return c >= 0x20 && c <= 0x7E && !std::strchr("*?<>\"|", c);
}

bool IsPlainText(const char* Text) {
    for (; *Text; ++Text)
        if (!IsPlainNameByte(static_cast<unsigned char>(*Text)))
            return false;
    return true;
}

// Printable ASCII with its letters folded: the file system's case-blind
// comparison of such names.
std::string Folded(const std::string& Name) {
    std::string folded = Name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Where the name part begins: behind the last "\" or ":".
size_t NamePartStart(const std::string& Name) {
    size_t delimiter = Name.find_last_of("\\:");
    return delimiter == std::string::npos ? 0 : delimiter + 1;
}

// CON, NUL, COM1, LPT1 and the others name devices in every folder, with any
// extension and blanks in front of it.
bool IsDeviceName(const std::string& Part) {
    std::string base = Folded(Part.substr(0, Part.find('.')));
    // For a base of blanks alone find_last_not_of gives npos, and npos + 1 is 0, so everything
    // goes. "NUL .txt" becomes "nul " above and "nul" here.
    base.erase(base.find_last_not_of(' ') + 1);
    static const char* const devices[] = {"con",    "prn",     "aux",   "nul",
                                          "conin$", "conout$", "clock$"};
    for (const char* device : devices)
        if (base == device)
            return true;
    return base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
           base[3] >= '0' && base[3] <= '9';
}

void IndexName(std::unordered_map<std::string, int>& Index, const char* Name, int Entry) {
    if (!*Name)
        return;
    auto added = Index.emplace(Folded(Name), Entry);
    // An entry whose long and short names fold alike is no conflict. Entries 3 "README" and 5
    // "readme" leave -1, which stays for any further entry, as no index is negative.
    if (!added.second && added.first->second != Entry)
        added.first->second = -1;
}

} // namespace

TDirectorySearch::TFolder* TDirectorySearch::ListedFolderOf(const std::string& Name,
                                                            std::string& Part) {
    const size_t start = NamePartStart(Name);
    Part = Name.substr(start);
    // The system drops a trailing dot or blank from a name; the list does not.
    if (Part.empty() || Part.back() == '.' || Part.back() == ' ' || !IsPlainText(Name.c_str()))
        return nullptr;
    TFolder& folder = FFolders[Name.substr(0, start)];
    // Names are counted only until the folder is listed. Asked is at least 1 in this comparison,
    // so a NextTry of 0 never matches.
    if (!folder.Listed && ++folder.Asked == folder.NextTry)
        TryListing(Name.substr(0, start), folder);
    return folder.Listed ? &folder : nullptr;
}

bool TDirectorySearch::FindFirst(const std::string& Name, WIN32_FIND_DATAA& Found) {
    std::string part;
    TFolder* folder = ListedFolderOf(Name, part);
    if (!folder)
        return SearchSystem(Name, Found);
    auto entry = folder->Index.find(Folded(part));
    // A name absent from the list goes to the system too, since it may hold a slash or name a
    // device.
    if (entry == folder->Index.end() || entry->second < 0)
        return SearchSystem(Name, Found);
    Found = folder->Entries[entry->second];
    return true;
}

bool TDirectorySearch::IsSurelyMissing(const std::string& Name) {
    std::string part;
    TFolder* folder = ListedFolderOf(Name, part);
    if (!folder || part.find('/') != std::string::npos || IsDeviceName(part))
        return false;
    // A name marked -1 is still in the index and so counts as present.
    return folder->Index.find(Folded(part)) == folder->Index.end();
}

bool TDirectorySearch::SearchSystem(const std::string& Name, WIN32_FIND_DATAA& Found) {
    HANDLE search = FindFirstFileA(Name.c_str(), &Found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

void TDirectorySearch::TryListing(const std::string& Folder, TFolder& Listing) {
    // The 8th name gives max(4096, 64 * 8) = 4096, the 64th gives 4096 again and is skipped below,
    // and the 512th gives 32768.
    const size_t limit =
        std::max(MostListedEntries, ListedEntriesPerName * static_cast<size_t>(Listing.Asked));
    // Moved on before the early return: Asked would otherwise pass NextTry, and the equality test
    // in ListedFolderOf would never hold again.
    Listing.NextTry *= AskedBeforeNextTry;
    // A try with no higher limit would stop where the last one did.
    if (limit <= Listing.TriedLimit)
        return;
    Listing.TriedLimit = limit;
    bool tooLong = false;
    Listing.Listed = ListFolder(Folder, Listing, limit, tooLong);
    if (!Listing.Listed && !tooLong)
        Listing.NextTry = 0;
}

bool TDirectorySearch::ListFolder(const std::string& Folder, TFolder& Listing, size_t Limit,
                                  bool& TooLong) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((Folder + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    bool usable = true;
    do {
        // In a do loop, continue still evaluates the condition, so the search moves on to the next
        // entry.
        if (!std::strcmp(entry.cFileName, ".") || !std::strcmp(entry.cFileName, ".."))
            continue;
        // Another name might match a plain one by the system's own case
        // rules.
        if (!IsPlainText(entry.cFileName) || !IsPlainText(entry.cAlternateFileName)) {
            usable = false;
            break;
        }
        // Tested before adding, so a folder of exactly Limit entries is still listed.
        if (Listing.Entries.size() == Limit) {
            TooLong = true;
            usable = false;
            break;
        }
        Listing.Entries.push_back(entry);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    if (!usable) {
        // A later try reads from the first entry again and would otherwise append to this partial
        // list.
        Listing.Entries.clear();
        return false;
    }
    // Indexed only after a complete reading, so a failed try leaves no names behind in Index.
    for (size_t i = 0; i < Listing.Entries.size(); ++i) {
        IndexName(Listing.Index, Listing.Entries[i].cFileName, int(i));
        IndexName(Listing.Index, Listing.Entries[i].cAlternateFileName, int(i));
    }
    return true;
}
