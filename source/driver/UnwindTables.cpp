#include "driver/UnwindTables.h"

#include <windows.h>

#include <cstdint>

#include "patch/PeImage.h"

extern "C" {
// libgcc's registry of unwind tables; Object is its bookkeeping, six words.
void __register_frame_info(const void* Begin, void* Object);
extern const char FerruleUnwindTablesMark[];
}

namespace {

constexpr char SharedUnwinder[] = "libgcc_s_dw2-1.dll";

} // namespace

void RegisterOwnUnwindTables() {
    if (!GetModuleHandleA(SharedUnwinder))
        return;
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            FerruleUnwindTablesMark, &self))
        return;
    const auto* base = reinterpret_cast<const uint8_t*>(self);
    // The headers lie in the image's first page.
    const TImageBytes firstPage(base, 4096);
    uint32_t headers, start;
    if (!PeImage::FindNtHeaders(firstPage, headers))
        return;
    const TImageBytes image(base, PeImage::SizeOfImage(firstPage, headers));
    // A program with the shared run time throws through the DLL's unwinder,
    // which has the tables already.
    if (!PeImage::FindImportSlots(image, SharedUnwinder, [](uint32_t) { return true; }).empty())
        return;
    const uint32_t mark =
        uint32_t(reinterpret_cast<const uint8_t*>(FerruleUnwindTablesMark) - base);
    if (!PeImage::SectionContaining(image, headers, mark, start))
        return;
    // Lives as long as the registration: to the end of the process.
    alignas(8) static void* object[8];
    __register_frame_info(base + start, object);
}
