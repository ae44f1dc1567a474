// Import-table hooks: calls that one loaded module makes to a function of
// another module are redirected by rewriting the slots of the calling
// module's import address table in memory. Every hook is an item of a list;
// releasing an item puts the function's own address back.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "FunctionCast.h"

// What a TObjectList owns.
class TObject {
public:
    virtual ~TObject() = default;
};

// A minimal singly linked list that owns its items and releases them, head
// first, on Clear and on its destruction.
class TObjectList {
public:
    TObjectList() = default;
    virtual ~TObjectList();
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;

    // Index of the new item: the count before adding.
    int32_t Add(std::unique_ptr<TObject> Item);
    // Null when Index is outside the list.
    TObject* GetItem(int32_t Index) const;
    int32_t Count() const { return FCount; }
    virtual void Clear();

private:
    struct TNode {
        std::unique_ptr<TNode> Next;
        std::unique_ptr<TObject> Item;
    };
    int32_t FCount = 0;
    std::unique_ptr<TNode> FFirst;
    TNode* FLast = nullptr;
};

// One installed hook: the slots of FImportModule's descriptors in FImage that
// held FTarget hold FReplacement until Restore.
class TJclPeMapImgHookItem : public TObject {
public:
    TJclPeMapImgHookItem(void* Image, const std::string& ImportModule, const void* Replacement,
                         const void* Target);
    // Restores first while the hook is active.
    ~TJclPeMapImgHookItem() override;

    // Puts the function's own address back; the item stays active when no
    // slot held the replacement any more.
    void Restore();

    // Null once the hook has been undone.
    void* Image() const { return FImage; }
    const std::string& ImportModule() const { return FImportModule; }
    const void* Replacement() const { return FReplacement; }
    const void* Target() const { return FTarget; }

private:
    void* FImage;
    std::string FImportModule;
    const void* FReplacement;
    const void* FTarget;
};

// The hook list; its items are TJclPeMapImgHookItem, in installation order.
// The operations that fail report false and set the thread's last error.
class TJclPeMapImgHooks : public TObjectList {
public:
    // Redirects Image's imports of FunctionName from ImportModuleName (any
    // case) to Replacement. Last errors: 126 no exporting module, 127 no such
    // export, 183 hooked already or a replacement that is null or the
    // function itself, 87 no slot of Image holds the function. Target gets
    // the function's own address once it is known.
    bool InstallImportHook(void* Image, HMODULE ExportingModule,
                           const std::string& ImportModuleName, const std::string& FunctionName,
                           const void* Replacement, const void*& Target);
    bool InstallImportHook(void* Image, HMODULE ExportingModule,
                           const std::string& ImportModuleName, const std::string& FunctionName,
                           const void* Replacement);
    // The first active item of Image whose target is FunctionAddress.
    TJclPeMapImgHookItem* FindHook(const void* Image, const void* FunctionAddress) const;
    TJclPeMapImgHookItem* Item(int32_t Index) const;

    // Writes To into every slot of ModuleName's descriptors in Image that
    // holds From; true when at least one slot was rewritten. False for an
    // image that is absent, unreadable or no PE image, and one without an
    // import directory or such a slot.
    static bool RedirectImportSlots(void* Image, const std::string& ModuleName, const void* From,
                                    const void* To);
};


// The system is of the NT family (asked anew each time).
bool RunsOnNtFamily();
// The PE headers of a loaded image; null when it is unreadable or no PE image.
const void* FindNtHeaders(const void* Image);
// The routine at Address starts with a legacy debug stub.
bool IsLegacyDebugStub(const void* Address);
