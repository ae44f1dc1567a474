/*
 * Adds or removes one string value below a registry key, with every path built from the base path
 * and a relative key. UpdateExpert first probes the parent key through KeyExists, then opens or
 * creates the key itself, then writes or deletes the value. A handle object owns each opened key,
 * so every early return closes it.
 */
#include "ExpertKeys.h"

#include <utility>

namespace ferrulereg {
namespace {

// An open registry key, closed when the object goes.
class TKeyHandle {
public:
    TKeyHandle() = default;
    ~TKeyHandle() {
        if (FKey)
            RegCloseKey(FKey);
    }
    // A copy would hold the same key and close it a second time.
    TKeyHandle(const TKeyHandle&) = delete;
    TKeyHandle& operator=(const TKeyHandle&) = delete;

    HKEY* Receive() { return &FKey; }
    HKEY Get() const { return FKey; }

private:
    HKEY FKey = nullptr;
};

// "Software\Borland\BDS\4.0\Experts" gives "Software\Borland\BDS\4.0"; a key without a backslash
// gives an empty string, which FullPath maps to the base path.
std::string ParentOf(const std::string& Key) {
    size_t slash = Key.find_last_of('\\');
    return slash == std::string::npos ? std::string() : Key.substr(0, slash);
}

} // namespace

TExpertKeys::TExpertKeys(HKEY Root, std::string BasePath, REGSAM OpenAccess)
    : FRoot(Root), FBasePath(std::move(BasePath)), FOpenAccess(OpenAccess) {
}

std::string TExpertKeys::FullPath(const std::string& Relative) const {
    if (FBasePath.empty())
        return Relative;
    if (Relative.empty())
        return FBasePath;
    return FBasePath + "\\" + Relative;
}

bool TExpertKeys::KeyExists(const std::string& Relative) const {
    TKeyHandle key;
    return RegOpenKeyExA(FRoot, FullPath(Relative).c_str(), 0, KEY_READ, key.Receive()) ==
           ERROR_SUCCESS;
}

LONG TExpertKeys::UpdateExpert(bool DoRegister, const std::string& Key,
                               const std::string& ValueName, const std::string& Data) const {
    // Without its own key the IDE version is not installed.
    if (!KeyExists(ParentOf(Key)))
        return ERROR_SUCCESS;

    TKeyHandle key;
    std::string path = FullPath(Key);
    // RegCreateKeyExA opens a key that already exists, so registering again just overwrites the
    // value.
    LONG opened = DoRegister
                      ? RegCreateKeyExA(FRoot, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        FOpenAccess, nullptr, key.Receive(), nullptr)
                      : RegOpenKeyExA(FRoot, path.c_str(), 0, FOpenAccess, key.Receive());
    if (opened != ERROR_SUCCESS)
        return ERROR_SUCCESS;

    if (!DoRegister) {
        RegDeleteValueA(key.Get(), ValueName.c_str());
        return ERROR_SUCCESS;
    }
    // REG_SZ data is counted with its terminating zero.
    return RegSetValueExA(key.Get(), ValueName.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(Data.c_str()), DWORD(Data.size() + 1));
}

} // namespace ferrulereg
