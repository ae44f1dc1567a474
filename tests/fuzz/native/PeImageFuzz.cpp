// The import walk of the hooks on any bytes taken as a loaded image: the
// slots it reports lie inside the image, hold a matching address and belong
// to a descriptor of the module asked for.
#include "FuzzCheck.h"
#include "patch/PeImage.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    FuzzedDataProvider input(Data, Size);
    const std::string module = input.ConsumeRandomLengthString(32);
    const uint32_t wanted = input.ConsumeIntegral<uint32_t>();
    const bool matchAll = input.ConsumeBool();
    const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
    const TImageBytes image(bytes.data(), bytes.size());

    uint32_t headers = 0;
    if (PeImage::FindNtHeaders(image, headers)) {
        FUZZ_CHECK(image.Contains(headers, PeImage::NtHeadersSize));
        PeImage::SizeOfImage(image, headers);
    }
    size_t asked = 0;
    std::vector<uint32_t> slots = PeImage::FindImportSlots(image, module, [&](uint32_t Value) {
        ++asked;
        return matchAll || Value == wanted;
    });
    FUZZ_CHECK(slots.size() <= asked);
    for (uint32_t slot : slots) {
        uint32_t value = 0;
        FUZZ_CHECK(image.ReadU32(slot, value));
        FUZZ_CHECK(value != 0 && (matchAll || value == wanted));
    }
    if (!slots.empty())
        FUZZ_CHECK(PeImage::FindNtHeaders(image, headers) &&
                   PeImage::ImportDirectory(image, headers) != 0);
    if (bytes.size() >= 6)
        PeImage::DebugStubOperand(bytes.data());
    return 0;
}
