// The directory search of the source names on the command line.
#pragma once

#include <windows.h>

#include <string>
#include <unordered_map>
#include <vector>

// Answers as FindFirstFileA's first match for a name. A search costs Wine
// three server requests (about 0.25 ms); a folder that holds many of the
// names, as a project's source folder does, is listed once instead, and its
// plain names are looked up in that list. Whatever the list cannot answer
// exactly as the system would (wildcards, names that are not printable ASCII,
// names with a trailing dot or blank, folders with other names, two entries
// that differ only in case) is searched for one by one.
class TDirectorySearch {
public:
    // False when nothing matches; Found is set otherwise.
    bool FindFirst(const std::string& Name, WIN32_FIND_DATAA& Found);
    // True when the listing of Name's folder answers for it exactly and holds
    // no entry of that name: the system would find nothing either. False says
    // nothing; the caller asks the system. Names of devices (nul.h, CON) and
    // names with a further folder ("sys/types.h") are never answered.
    bool IsSurelyMissing(const std::string& Name);

    // Names a folder must have been asked for before it is listed.
    static constexpr int NamesBeforeListing = 8;
    // A folder is listed only when it holds at most this many entries, or 64
    // for every name asked for it so far: a list much longer than the names
    // looked up in it costs more than their searches. A folder too long for
    // its list is tried again when eight times as many names were asked, so
    // a folder of many sources listed on the command line is listed once
    // early, whatever its size, and the tries that fail cost at most a few
    // entries per name asked.
    static constexpr size_t MostListedEntries = 4096;
    static constexpr size_t ListedEntriesPerName = 64;
    static constexpr int AskedBeforeNextTry = 8;

private:
    struct TFolder {
        int Asked = 0;
        bool Listed = false;
        // When the folder is listed next; 0 never (it holds other names).
        int64_t NextTry = NamesBeforeListing;
        // The most entries the last try allowed.
        size_t TriedLimit = 0;
        // The entries, and for each folded long and short name the index of
        // its entry, -1 when two entries have it.
        std::vector<WIN32_FIND_DATAA> Entries;
        std::unordered_map<std::string, int> Index;
    };

    // The listed folder of Name with the name part, when the list can answer
    // for it; null otherwise. Counts the name towards the folder's listing.
    TFolder* ListedFolderOf(const std::string& Name, std::string& Part);
    static bool SearchSystem(const std::string& Name, WIN32_FIND_DATAA& Found);
    // Fills Listing unless the folder holds more than Limit entries (false,
    // TooLong set) or a name the list cannot answer for (false).
    static bool ListFolder(const std::string& Folder, TFolder& Listing, size_t Limit,
                           bool& TooLong);
    // Lists the folder when its names asked call for another try.
    static void TryListing(const std::string& Folder, TFolder& Listing);

    std::unordered_map<std::string, TFolder> FFolders;
};
