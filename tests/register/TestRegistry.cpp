/*
 * Creates, reads and removes keys below HKEY_CURRENT_USER for tests and undoes its own creations
 * on destruction. Relative keys become full paths through FullPath. CreateKey records the
 * outermost new key of a path in FCreated, and the destructor removes those entries. Reading
 * members open the key through WithKey, so a missing key gives an empty result, while a failure to
 * create or set throws through Check.
 */
#include "TestRegistry.h"

#include <atomic>
#include <ostream>
#include <stdexcept>

namespace ferrulereg::test {
namespace {

// Registry functions return their error code directly, so the message takes it from Status and not
// from GetLastError.
void Check(LONG Status, const std::string& What) {
    if (Status != ERROR_SUCCESS)
        throw std::runtime_error(What + " (error " + std::to_string(Status) + ")");
}

// Calls Visit with an open key, or not at all when the key is missing.
template <typename F> void WithKey(const std::string& Path, F Visit) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, Path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    // The handle is valid only during Visit, so a visitor copies out what it needs.
    Visit(key);
    RegCloseKey(key);
}

// RegDeleteTreeA empties a key; the key itself goes with RegDeleteKeyA.
void RemoveKeyTree(const std::string& Path) {
    // Both results are ignored: a key that DeleteTree removed may still stand in FCreated, and
    // removing it again is no error.
    RegDeleteTreeA(HKEY_CURRENT_USER, Path.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, Path.c_str());
}

} // namespace

TTestRegistry::TTestRegistry(std::string BasePath) : FBasePath(std::move(BasePath)) {
    if (!FBasePath.empty())
        CreateKey("");
}

TTestRegistry::~TTestRegistry() {
    // Later creations go first, so a key recorded inside an older one is removed before its
    // parent.
    for (auto it = FCreated.rbegin(); it != FCreated.rend(); ++it)
        RemoveKeyTree(*it);
}

std::string TTestRegistry::ScratchBasePath() {
    // The process id separates test programs running side by side, the counter the fixtures of one
    // process: register-1234-0, then register-1234-1.
    static std::atomic<unsigned> counter{0};
    return "Software\\ferrule-tests\\register-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++);
}

std::string TTestRegistry::FullPath(const std::string& Key) const {
    if (FBasePath.empty())
        return Key;
    return Key.empty() ? FBasePath : FBasePath + "\\" + Key;
}

void TTestRegistry::CreateKey(const std::string& Key, DWORD Options) {
    // Remember the outermost element that is new, so that removing it removes
    // exactly what was created.
    std::string full = FullPath(Key);
    // For "Software\a\b" this probes "Software", "Software\a" and the whole path, the last when
    // end is npos. If only "Software" exists, "Software\a" is recorded and the search ends, since
    // removing it takes b along.
    for (size_t end = full.find('\\');; end = full.find('\\', end + 1)) {
        std::string prefix = full.substr(0, end);
        HKEY probe;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, prefix.c_str(), 0, KEY_READ, &probe) ==
            ERROR_SUCCESS) {
            RegCloseKey(probe);
        } else {
            FCreated.push_back(prefix);
            break;
        }
        if (end == std::string::npos)
            break;
    }
    HKEY key;
    Check(RegCreateKeyExA(HKEY_CURRENT_USER, full.c_str(), 0, nullptr, Options, KEY_ALL_ACCESS,
                          nullptr, &key, nullptr),
          "cannot create " + full);
    RegCloseKey(key);
}

void TTestRegistry::DeleteTree(const std::string& Key) {
    RemoveKeyTree(FullPath(Key));
}

bool TTestRegistry::KeyExists(const std::string& Key) const {
    bool exists = false;
    WithKey(FullPath(Key), [&](HKEY) { exists = true; });
    return exists;
}

void TTestRegistry::SetString(const std::string& Key, const std::string& Name,
                              const std::string& Data) {
    // Going through CreateKey records a new key for removal.
    CreateKey(Key);
    // The size counts the terminating zero: "ab" is stored as three bytes.
    Check(RegSetKeyValueA(HKEY_CURRENT_USER, FullPath(Key).c_str(), Name.c_str(), REG_SZ,
                          Data.c_str(), DWORD(Data.size() + 1)),
          "cannot set " + Name);
}

std::optional<TStoredValue> TTestRegistry::Value(const std::string& Key,
                                                 const std::string& Name) const {
    // Read through the wide API: the ANSI one may add a terminating zero that is
    // not stored.
    std::optional<TStoredValue> result;
    std::wstring name(Name.begin(), Name.end());
    WithKey(FullPath(Key), [&](HKEY key) {
        DWORD type = REG_NONE, size = 0;
        // The first query fetches only type and size in bytes; a missing value leaves result
        // empty, just as a missing key does.
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return;
        std::wstring data(size / sizeof(wchar_t), L'\0');
        RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size);
        std::string narrow(data.size() * 2, '\0');
        // Passing the length explicitly converts stored zeros too instead of stopping at the
        // first.
        int length = WideCharToMultiByte(CP_ACP, 0, data.data(), int(data.size()), narrow.data(),
                                         int(narrow.size()), nullptr, nullptr);
        narrow.resize(length);
        result = TStoredValue{type, narrow};
    });
    return result;
}

namespace {

// The names an enumerator (RegEnumValueA or RegEnumKeyExA) gives for a key.
template <typename TEnumerate>
std::vector<std::string> EnumeratedNames(HKEY Key, TEnumerate Enumerate) {
    std::vector<std::string> names;
    char name[16384];
    for (DWORD i = 0;; ++i) {
        // The call overwrites length with the name's length, so it needs the buffer size again
        // each round.
        DWORD length = sizeof name;
        if (Enumerate(Key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

} // namespace

std::vector<std::string> TTestRegistry::ValueNames(const std::string& Key) const {
    std::vector<std::string> names;
    WithKey(FullPath(Key), [&](HKEY key) { names = EnumeratedNames(key, RegEnumValueA); });
    return names;
}

std::vector<std::string> TTestRegistry::SubkeyNames(const std::string& Key) const {
    std::vector<std::string> names;
    WithKey(FullPath(Key), [&](HKEY key) { names = EnumeratedNames(key, RegEnumKeyExA); });
    return names;
}

TStoredValue StringValue(const std::string& Text) {
    // The zero is added as a counted string because appending the literal "\0" would add nothing.
    return {REG_SZ, Text + std::string(1, '\0')};
}

bool operator==(const TStoredValue& A, const TStoredValue& B) {
    return A.Type == B.Type && A.Data == B.Data;
}

void PrintTo(const TStoredValue& Value, std::ostream* Out) {
    *Out << "type " << Value.Type << " \"";
    for (char c : Value.Data)
        if (c == '\0')
            *Out << "\\0";
        else
            *Out << c;
    *Out << "\"";
}

} // namespace ferrulereg::test
