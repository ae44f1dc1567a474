/*
 * Settles the cache settings of a run from its options and environment variables, and parses the
 * sizes and timeouts they hold. An invalid variable does not stop the run: it adds a warning and a
 * default or no server takes its place. The store is chosen in steps that build on each other,
 * first the folder, then the fallback for commands, then what the server requires, so their order
 * matters.
 */
#include "cache/CacheSettings.h"

#include "cache/RemoteUrl.h"

namespace {

std::string WithoutTrailingBackslash(std::string Folder) {
    while (Folder.size() > 1 && (Folder.back() == '\\' || Folder.back() == '/') &&
           Folder[Folder.size() - 2] != ':')
        Folder.pop_back();
    return Folder;
}

} // namespace

bool ParseCacheSize(const std::string& Text, int64_t& Bytes) {
    size_t digits = 0;
    while (digits < Text.size() && Text[digits] >= '0' && Text[digits] <= '9')
        ++digits;
    // Eighteen digits fit an int64_t, so std::stoll below cannot overflow. At most one character
    // may follow them.
    if (digits == 0 || digits > 18 || Text.size() - digits > 1)
        return false;
    int shift = 0;
    if (digits < Text.size()) {
        switch (Text[digits]) {
        case 'k':
        case 'K':
            shift = 10;
            break;
        case 'm':
        case 'M':
            shift = 20;
            break;
        case 'g':
        case 'G':
            shift = 30;
            break;
        default:
            return false;
        }
    }
    const int64_t number = std::stoll(Text.substr(0, digits));
    // Compared before the shift, so that the shift cannot overflow: for G the largest number is
    // 2^32, which gives exactly 2^62.
    if (number <= 0 || number > (int64_t(1) << (62 - shift)))
        return false;
    Bytes = number << shift;
    return true;
}

// Seconds is overwritten even when the text is 0 and the result false, so a caller must set its
// default again.
bool ParseRemoteTimeout(const std::string& Text, int& Seconds) {
    if (Text.empty() || Text.size() > 6 ||
        Text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    Seconds = std::stoi(Text);
    return Seconds > 0;
}

TCacheSettings SettleCacheSettings(const TCacheOptions& Options, const TCacheVariables& Variables) {
    TCacheSettings settings;
    // The server: an option was checked when it was parsed; a variable that
    // names no URL is left out with a warning.
    settings.Remote = Options.RemoteGiven ? Options.Remote : Variables.Remote;
    if (!Options.RemoteGiven && !settings.Remote.empty()) {
        const TRemoteUrlParse parsed = ParseRemoteUrl(settings.Remote);
        if (!parsed.Ok) {
            settings.Warnings.push_back("Warning W0000: Invalid value of FERRULECC_CACHE_REMOTE (" +
                                        parsed.Error + "); no cache server is used");
            settings.Remote.clear();
        }
    }
    // Either source can turn this on, and the variable does so only when it is exactly 1.
    settings.RemoteReadOnly = Options.RemoteReadOnly || Variables.RemoteReadOnly == "1";
    settings.RemoteHeader = Variables.RemoteHeader;
    if (!Variables.RemoteTimeout.empty() &&
        !ParseRemoteTimeout(Variables.RemoteTimeout, settings.RemoteTimeout)) {
        settings.RemoteTimeout = DefaultRemoteTimeout;
        settings.Warnings.push_back(
            "Warning W0000: Invalid value of FERRULECC_CACHE_REMOTE_TIMEOUT: \"" +
            Variables.RemoteTimeout + "\"; the timeout is 5 seconds");
    }
    // A folder option keeps the variable from being looked at. When the cache is off or nothing is
    // set, Folder stays empty and DefaultFolder false, which together mean no store.
    if (Options.FolderGiven) {
        if (Options.DefaultStore)
            settings.DefaultFolder = true;
        else if (!Options.Off)
            settings.Folder = Options.Folder;
    } else if (Variables.Folder == "1")
        settings.DefaultFolder = true;
    else if (Variables.Folder != "0")
        settings.Folder = Variables.Folder;
    // The commands act on the store the run would use, the default one when
    // none is named.
    if (settings.Folder.empty() && !settings.DefaultFolder && Options.Command() && !Options.Off)
        settings.DefaultFolder = true;
    // No cache, by the option or by its variable, is no server either; a
    // server alone is used together with the default store.
    const bool off = Options.FolderGiven ? Options.Off : Variables.Folder == "0";
    if (off)
        settings.Remote.clear();
    else if (!settings.Remote.empty() && settings.Folder.empty())
        settings.DefaultFolder = true;
    settings.Folder = WithoutTrailingBackslash(settings.Folder);
    settings.Base = WithoutTrailingBackslash(Options.BaseGiven ? Options.Base : Variables.Base);
    if (Options.LimitGiven)
        settings.Limit = Options.Limit;
    else if (!Variables.Limit.empty() && !ParseCacheSize(Variables.Limit, settings.Limit)) {
        settings.Limit = DefaultCacheLimit;
        settings.Warnings.push_back("Warning W0000: Invalid value of FERRULECC_CACHE_SIZE: \"" +
                                    Variables.Limit + "\"; the cache's limit is 5G");
    }
    return settings;
}
