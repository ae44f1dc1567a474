#include "patch/Hooking.h"

#include "patch/CodePatching.h"
#include "patch/PeImage.h"


// Import slots, image offsets and function addresses are 32-bit values.
static_assert(sizeof(void*) == sizeof(uint32_t), "32-bit images only");

namespace {

uint32_t AddressValue(const void* Address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Address));
}

// Every page of the range is committed and readable.
bool IsReadable(const void* Start, size_t Count) {
    const auto* p = static_cast<const uint8_t*>(Start);
    const uint8_t* end = p + Count;
    // The second test catches a range that wraps past the top of the address space.
    if (!p || end < p)
        return false;
    const DWORD Readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    while (p < end) {
        MEMORY_BASIC_INFORMATION info;
        // A guard page counts as unreadable, since touching it would raise an exception and use up
        // the guard.
        if (VirtualQuery(p, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT ||
            !(info.Protect & Readable) || (info.Protect & PAGE_GUARD))
            return false;
        // Goes to the end of the region, whose pages share one state and protection, so a large
        // image takes few queries.
        p = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

// The loaded image as a byte range reaching to its SizeOfImage; false when
// it is no readable PE image.
bool LoadedImage(const void* Image, TImageBytes& Bytes) {
    const void* headers = FindNtHeaders(Image);
    if (!headers)
        return false;
    const auto* base = static_cast<const uint8_t*>(Image);
    uint32_t offset = static_cast<uint32_t>(static_cast<const uint8_t*>(headers) - base);
    // The first view reaches just to the end of the NT headers, enough to read SizeOfImage; the
    // full range is used only after IsReadable has confirmed it.
    uint32_t size =
        PeImage::SizeOfImage(TImageBytes(base, offset + PeImage::NtHeadersSize), offset);
    if (size < offset + PeImage::NtHeadersSize || !IsReadable(base, size))
        return false;
    Bytes = TImageBytes(base, size);
    return true;
}

} // namespace

// ---- TObjectList --------------------------------------------------------------

TObjectList::~TObjectList() {
    // Clear of this class: a derived list is gone by now.
    TObjectList::Clear();
}

// FLast points at the tail node, which the chain owns, so appending needs no walk. The first item
// returns 0, the second 1.
int32_t TObjectList::Add(std::unique_ptr<TObject> Item) {
    auto node = std::make_unique<TNode>();
    node->Item = std::move(Item);
    TNode* added = node.get();
    if (FLast)
        FLast->Next = std::move(node);
    else
        FFirst = std::move(node);
    FLast = added;
    return FCount++;
}

TObject* TObjectList::GetItem(int32_t Index) const {
    // The newest item is found without a walk. In an empty list Index -1 equals FCount - 1, which
    // is why FLast is tested as well.
    if (Index == FCount - 1 && FLast)
        return FLast->Item.get();
    if (Index < 0)
        return nullptr;
    const TNode* node = FFirst.get();
    for (int32_t i = 0; node && i < Index; ++i)
        node = node->Next.get();
    return node ? node->Item.get() : nullptr;
}

void TObjectList::Clear() {
    // One node at a time, so that a long list does not recurse.
    while (FFirst) {
        std::unique_ptr<TNode> head = std::move(FFirst);
        // The rest of the chain is detached before the head dies, so destroying the head releases
        // one node only.
        FFirst = std::move(head->Next);
        head->Item.reset();
    }
    FLast = nullptr;
    FCount = 0;
}

// ---- TJclPeMapImgHookItem -----------------------------------------------------

TJclPeMapImgHookItem::TJclPeMapImgHookItem(void* Image, const std::string& ImportModule,
                                           const void* Replacement, const void* Target)
    : FImage(Image), FImportModule(ImportModule), FReplacement(Replacement), FTarget(Target) {
}

// A null FImage marks a hook already undone, so an explicit Restore is not repeated here.
TJclPeMapImgHookItem::~TJclPeMapImgHookItem() {
    if (FImage)
        Restore();
}

// Searches for the replacement and writes the target, the reverse of the installation. FImage is
// cleared only if a slot was rewritten.
void TJclPeMapImgHookItem::Restore() {
    if (TJclPeMapImgHooks::RedirectImportSlots(FImage, FImportModule, FReplacement, FTarget))
        FImage = nullptr;
}

// ---- TJclPeMapImgHooks --------------------------------------------------------

bool TJclPeMapImgHooks::InstallImportHook(void* Image, HMODULE ExportingModule,
                                          const std::string& ImportModuleName,
                                          const std::string& FunctionName, const void* Replacement,
                                          const void*& Target) {
    if (!ExportingModule) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    // Target is set before the remaining checks, so the caller has the function's address even
    // when the hook is then refused as a duplicate or for want of a slot.
    Target = FunctionAddress(GetProcAddress(ExportingModule, FunctionName.c_str()));
    if (!Target) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    if (FindHook(Image, Target) || !Replacement || Replacement == Target) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    if (!RedirectImportSlots(Image, ImportModuleName, Target, Replacement)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Reached only after a slot has changed, so every item in the list starts with something to
    // restore.
    Add(std::make_unique<TJclPeMapImgHookItem>(Image, ImportModuleName, Replacement, Target));
    return true;
}

bool TJclPeMapImgHooks::InstallImportHook(void* Image, HMODULE ExportingModule,
                                          const std::string& ImportModuleName,
                                          const std::string& FunctionName,
                                          const void* Replacement) {
    const void* target = nullptr;
    return InstallImportHook(Image, ExportingModule, ImportModuleName, FunctionName, Replacement,
                             target);
}

TJclPeMapImgHookItem* TJclPeMapImgHooks::Item(int32_t Index) const {
    // Every item of this list is a hook.
    return static_cast<TJclPeMapImgHookItem*>(GetItem(Index));
}

// A restored item has a null Image and no longer matches a live module, so the same function can
// be hooked there again.
TJclPeMapImgHookItem* TJclPeMapImgHooks::FindHook(const void* Image,
                                                  const void* FunctionAddress) const {
    for (int32_t i = 0; i < Count(); ++i) {
        TJclPeMapImgHookItem* item = Item(i);
        if (item && item->Image() == Image && item->Target() == FunctionAddress)
            return item;
    }
    return nullptr;
}

bool TJclPeMapImgHooks::RedirectImportSlots(void* Image, const std::string& ModuleName,
                                            const void* From, const void* To) {
    // Outside the NT family an address obtained for a system function may be
    // a debug stub, and the slots then hold stubs of the same operand.
    bool stubMode = !RunsOnNtFamily() && IsLegacyDebugStub(From);
    uint32_t from = AddressValue(From);
    uint32_t fromOperand =
        stubMode ? PeImage::DebugStubOperand(static_cast<const uint8_t*>(From)) : 0;
    // Normally a slot matches when it holds the address itself. In stub mode two stubs at
    // different addresses match if their operands are equal; the stub test comes first because it
    // also proves the bytes readable.
    auto matches = [&](uint32_t Slot) {
        if (!stubMode)
            return Slot == from;
        const void* code = reinterpret_cast<const void*>(static_cast<uintptr_t>(Slot));
        return IsLegacyDebugStub(code) &&
               PeImage::DebugStubOperand(static_cast<const uint8_t*>(code)) == fromOperand;
    };
    TImageBytes bytes(nullptr, 0);
    if (!LoadedImage(Image, bytes))
        return false;
    bool result = false;
    // The write stands left of the || so that it runs for every slot; the other way round, the
    // first success would skip the rest. The slots are offsets from the image base.
    for (uint32_t slot : PeImage::FindImportSlots(bytes, ModuleName, matches))
        result = WriteImportSlot(static_cast<uint8_t*>(Image) + slot, To) || result;
    return result;
}

// ---- Unit functions ---------------------------------------------------------------

bool RunsOnNtFamily() {
    OSVERSIONINFOA version{};
    // GetVersionExA fails unless the structure states its own size.
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Reads in two steps, because the position of the NT headers is known only from the DOS header.
// Each part is checked for readability before it is used, and an offset of 0 is refused.
const void* FindNtHeaders(const void* Image) {
    if (!IsReadable(Image, PeImage::DosHeaderSize))
        return nullptr;
    const auto* base = static_cast<const uint8_t*>(Image);
    // Where the headers would be; the walk below checks "MZ" and the offset.
    uint32_t offset = 0;
    TImageBytes(base, PeImage::DosHeaderSize).ReadU32(PeImage::NtHeadersOffsetField, offset);
    if (offset == 0 || !IsReadable(base + offset, PeImage::NtHeadersSize))
        return nullptr;
    uint32_t headers;
    if (!PeImage::FindNtHeaders(TImageBytes(base, offset + PeImage::NtHeadersSize), headers))
        return nullptr;
    return base + headers;
}

// The byte test runs only once all six bytes are known to be readable, so any address may be
// passed, null included.
bool IsLegacyDebugStub(const void* Address) {
    return IsReadable(Address, 6) &&
           PeImage::IsLegacyDebugStubBytes(static_cast<const uint8_t*>(Address));
}
