// Keys of the test prefix's HKEY_CURRENT_USER for the registration tests.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace ferrulereg::test {

// A registry value as stored: its type and its data, string data in the ANSI
// code page with every stored zero kept.
struct TStoredValue {
    DWORD Type = REG_NONE;
    std::string Data;
};

// Keys below a base path of HKEY_CURRENT_USER; paths given to the members are
// relative to it. Every key this object creates is removed again with
// everything below it when the object goes; keys that existed before stay.
class TTestRegistry {
public:
    explicit TTestRegistry(std::string BasePath);
    ~TTestRegistry();
    TTestRegistry(const TTestRegistry&) = delete;
    TTestRegistry& operator=(const TTestRegistry&) = delete;

    // A base path of its own below HKEY_CURRENT_USER for one fixture.
    static std::string ScratchBasePath();

    const std::string& BasePath() const { return FBasePath; }

    void CreateKey(const std::string& Key, DWORD Options = REG_OPTION_NON_VOLATILE);
    // Removes Key with everything below it, whoever created it.
    void DeleteTree(const std::string& Key);
    bool KeyExists(const std::string& Key) const;
    void SetString(const std::string& Key, const std::string& Name, const std::string& Data);
    std::optional<TStoredValue> Value(const std::string& Key, const std::string& Name) const;
    std::vector<std::string> ValueNames(const std::string& Key) const;
    std::vector<std::string> SubkeyNames(const std::string& Key) const;

private:
    std::string FullPath(const std::string& Key) const;

    std::string FBasePath;
    std::vector<std::string> FCreated; // full paths, outermost first
};

// REG_SZ data as the tool must write it: the text with its terminating zero.
TStoredValue StringValue(const std::string& Text);

bool operator==(const TStoredValue& A, const TStoredValue& B);
void PrintTo(const TStoredValue& Value, std::ostream* Out);

} // namespace ferrulereg::test
