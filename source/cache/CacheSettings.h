// Which compile cache a run uses: the options, else their environment
// variables. Pure: the caller hands the variables' values in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int64_t DefaultCacheLimit = int64_t(5) << 30;

// What the options set; a Given flag says the option was there and wins over
// its variable.
struct TCacheOptions {
    // -cache=<folder>, -cache (DefaultStore), -cache- (Off).
    bool FolderGiven = false;
    bool Off = false;
    bool DefaultStore = false;
    std::string Folder;
    bool BaseGiven = false;
    std::string Base;
    bool LimitGiven = false;
    int64_t Limit = DefaultCacheLimit;
    // -cache-remote=<url>, -cache-remote-readonly.
    bool RemoteGiven = false;
    std::string Remote;
    bool RemoteReadOnly = false;
    // -cache-stats, -cache-zero, -cache-clear.
    bool Stats = false;
    bool Zero = false;
    bool Clear = false;

    bool Command() const { return Stats || Zero || Clear; }
};

// The variables' values; empty when not set.
struct TCacheVariables {
    std::string Folder;         // FERRULECC_CACHE
    std::string Base;           // FERRULECC_CACHE_BASE
    std::string Limit;          // FERRULECC_CACHE_SIZE
    std::string Remote;         // FERRULECC_CACHE_REMOTE
    std::string RemoteReadOnly; // FERRULECC_CACHE_REMOTE_READONLY
    std::string RemoteHeader;   // FERRULECC_CACHE_REMOTE_HEADER
    std::string RemoteTimeout;  // FERRULECC_CACHE_REMOTE_TIMEOUT
};

constexpr int DefaultRemoteTimeout = 5;

struct TCacheSettings {
    // Empty: no cache. DefaultFolder stands for the default store.
    std::string Folder;
    bool DefaultFolder = false;
    // Without a trailing backslash; empty: none.
    std::string Base;
    int64_t Limit = DefaultCacheLimit;
    // The build-cache server: its parsed URL (empty: none), whether the run
    // only looks up, its credential header line and timeout in seconds.
    std::string Remote;
    bool RemoteReadOnly = false;
    std::string RemoteHeader;
    int RemoteTimeout = DefaultRemoteTimeout;
    // Warnings about the variables, one line each.
    std::vector<std::string> Warnings;
};

// <n>, <n>K, <n>M or <n>G (either case), n a positive decimal number; false
// for anything else or a size past 2^62.
bool ParseCacheSize(const std::string& Text, int64_t& Bytes);

// A timeout in whole seconds, 1 to 999999.
bool ParseRemoteTimeout(const std::string& Text, int& Seconds);

TCacheSettings SettleCacheSettings(const TCacheOptions& Options, const TCacheVariables& Variables);
