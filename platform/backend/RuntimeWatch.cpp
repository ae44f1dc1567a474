#include "RuntimeWatch.h"

#include "StageRuntime.h"

#include <cstring>
#include <vector>

namespace stage {
namespace {

struct Watched {
    const char* Name;
    const void* Code;
    size_t Count; // the bytes a patch would change
    std::vector<unsigned char> Built;
};

template <typename TFunction> const void* CodeOf(TFunction* Function) {
    const void* code;
    std::memcpy(&code, &Function, sizeof code);
    return code;
}

// Taken when the module is loaded, before anybody can patch it. The driver
// writes 32-byte blocks or 5-byte jumps at a routine, 9 bytes at a site.
std::vector<Watched> Snapshot(std::vector<Watched> List) {
    for (Watched& watched : List) {
        const unsigned char* code = static_cast<const unsigned char*>(watched.Code);
        watched.Built.assign(code, code + watched.Count);
    }
    return List;
}

const std::vector<Watched> Routines = Snapshot({
    {"memcpy", CodeOf(stage_memcpy), 32, {}},
    {"memmove", CodeOf(stage_memmove), 32, {}},
    {"memset", CodeOf(stage_memset), 32, {}},
    {"strcat", CodeOf(stage_strcat), 5, {}},
    {"memcmp", CodeOf(stage_memcmp), 5, {}},
    {"strlen", CodeOf(stage_strlen), 32, {}},
});

const std::vector<Watched> Sites = Snapshot({
    {"esi", stage_memcmp_site_esi, 9, {}},
    {"memory", stage_memcmp_site_memory + 3, 9, {}}, // the push's last byte
    {"pointer", stage_memcmp_site_pointer, 9, {}},
});

std::string Changed(const std::vector<Watched>& List) {
    std::string names;
    for (const Watched& watched : List)
        if (std::memcmp(watched.Code, watched.Built.data(), watched.Count) != 0)
            names += (names.empty() ? " " : ", ") + std::string(watched.Name);
    return names.empty() ? " -" : names;
}

} // namespace

std::string RuntimeChanges() {
    return "changed:" + Changed(Routines) + "; sites changed:" + Changed(Sites);
}

} // namespace stage
