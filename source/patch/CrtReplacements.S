// The routines that take the place of the C run time's: of msvcrt.dll's
// exports after the start-up patch, of the back end's own copies after it is
// bound. Each follows the convention of what it replaces (cdecl) and does its
// work through a fast routine's cell.
//
// CrtMove, CrtMemset and CrtStrlen are also copied as code over routines of
// the back end, so each lies in a 32-byte block of its own and reaches its
// cell only through the cell's absolute address: nothing in the block refers
// to anything outside it by distance.

    .intel_syntax noprefix
    .text

.macro BLOCK name
    .globl _\name
    .p2align 5, 0xCC
_\name:
.endm

.macro END_BLOCK name
    .if . - _\name - 32 > 0
    .error "\name must fit its 32-byte block"
    .endif
    .p2align 5, 0xCC
.endm

// CrtMove (Dest, Source, Count) -> MoveProc (Source, Dest, Count); Dest.
    BLOCK CrtMove
    push dword ptr [esp + 12]           // Count
    push dword ptr [esp + 8]            // Dest
    push dword ptr [esp + 16]           // Source
    call dword ptr [_MoveProc]
    add esp, 12
    mov eax, [esp + 4]
    ret
    END_BLOCK CrtMove

// CrtMemset (Dest, Value, Count) -> FillProc (Dest, Count, Value); Dest.
    BLOCK CrtMemset
    push dword ptr [esp + 8]            // Value
    push dword ptr [esp + 16]           // Count
    push dword ptr [esp + 12]           // Dest
    call dword ptr [_FillProc]
    add esp, 12
    mov eax, [esp + 4]
    ret
    END_BLOCK CrtMemset

// The same arguments in the same places: a jump through the cell.
    BLOCK CrtStrlen
    jmp dword ptr [_StrLenProc]
    END_BLOCK CrtStrlen

    .globl _CrtStrcmp
    .p2align 4
_CrtStrcmp:
    jmp dword ptr [_StrCompProc]

    .globl _CrtStricmp
    .p2align 4
_CrtStricmp:
    jmp dword ptr [_StrICompProc]

// CrtStrcat (Dest, Source): Source with its zero at the end of Dest, its first
// two bytes directly and the rest through StrCopyProc; Dest in every case.
    .globl _CrtStrcat
    .p2align 4
_CrtStrcat:
    push esi
    push edi
    mov edi, [esp + 12]
    mov esi, [esp + 16]
    push edi
    call dword ptr [_StrLenProc]
    add esp, 4
    add edi, eax
    mov al, [esi]
    mov [edi], al
    test al, al
    jz 9f
    mov al, [esi + 1]
    mov [edi + 1], al
    test al, al
    jz 9f
    lea eax, [esi + 2]
    push eax
    lea eax, [edi + 2]
    push eax
    call dword ptr [_StrCopyProc]
    add esp, 8
9:  mov eax, [esp + 12]
    pop edi
    pop esi
    ret

// PlainMemcmp (Lhs, Rhs, Count): as the back end's own memcmp, four bytes a
// round while more than three remain, then one at a time; Lhs byte - Rhs
// byte (unsigned) at the first difference, 0 when all Count bytes are equal.
    .globl _PlainMemcmp
    .p2align 4
_PlainMemcmp:
    push esi
    push edi
    mov ecx, [esp + 12]
    mov esi, [esp + 16]
    mov edi, [esp + 20]
    cmp edi, 4
    jl 3f
1:  mov al, [ecx]
    mov dl, [esi]
    cmp al, dl
    jne 8f
    mov al, [ecx + 1]
    mov dl, [esi + 1]
    cmp al, dl
    jne 8f
    mov al, [ecx + 2]
    mov dl, [esi + 2]
    cmp al, dl
    jne 8f
    mov al, [ecx + 3]
    mov dl, [esi + 3]
    cmp al, dl
    jne 8f
    sub edi, 4
    add ecx, 4
    add esi, 4
    cmp edi, 4
    jge 1b
3:  test edi, edi
    jnz 4f
    xor eax, eax
    jmp 9f
4:  mov al, [ecx]
    mov dl, [esi]
    cmp al, dl
    jne 8f
    inc ecx
    inc esi
    dec edi
    jnz 4b
8:  movzx eax, al                       // equal bytes here give 0
    movzx edx, dl
    sub eax, edx
9:  pop edi
    pop esi
    ret

// FastMemcmpReg: Lhs in ECX, then the return address, Rhs and Count on the
// stack; removes Rhs and Count on return. Rounds of 32 bytes, then blocks of
// 16, 8, 4, 2 and 1; the first differing byte of a differing dword or word is
// the lowest set byte of their xor, the first in memory order.
.macro SAME_DWORD offset
    mov eax, [esi + \offset]
    mov edx, [edi + \offset]
    cmp eax, edx
    jne 7f
.endm

    .globl _FastMemcmpReg
    .p2align 4
_FastMemcmpReg:
    push esi
    push edi
    mov esi, ecx
    mov edi, [esp + 12]
    mov ecx, [esp + 16]
1:  cmp ecx, 32
    jb 2f
    SAME_DWORD 0
    SAME_DWORD 4
    SAME_DWORD 8
    SAME_DWORD 12
    SAME_DWORD 16
    SAME_DWORD 20
    SAME_DWORD 24
    SAME_DWORD 28
    add esi, 32
    add edi, 32
    sub ecx, 32
    jmp 1b
2:  cmp ecx, 16
    jb 3f
    SAME_DWORD 0
    SAME_DWORD 4
    SAME_DWORD 8
    SAME_DWORD 12
    add esi, 16
    add edi, 16
    sub ecx, 16
3:  cmp ecx, 8
    jb 4f
    SAME_DWORD 0
    SAME_DWORD 4
    add esi, 8
    add edi, 8
    sub ecx, 8
4:  cmp ecx, 4
    jb 5f
    SAME_DWORD 0
    add esi, 4
    add edi, 4
    sub ecx, 4
5:  cmp ecx, 2
    jb 6f
    movzx eax, word ptr [esi]
    movzx edx, word ptr [edi]
    cmp eax, edx
    jne 7f
    add esi, 2
    add edi, 2
    sub ecx, 2
6:  xor eax, eax
    test ecx, ecx
    jz 9f
    movzx eax, byte ptr [esi]
    movzx edx, byte ptr [edi]
    sub eax, edx
    jmp 9f
7:  mov ecx, eax
    xor ecx, edx
    bsf ecx, ecx
    and ecx, 0x18                       // bit index -> the byte's shift
    shr eax, cl
    shr edx, cl
    movzx eax, al
    movzx edx, dl
    sub eax, edx
9:  pop edi
    pop esi
    ret 8

// MemcmpDispatcher: the back end's memcmp jumps here, with the caller's
// return address R on top and Lhs, Rhs, Count behind it. A direct call (E8
// five bytes before R) gets its site rewritten at this first call; then this
// call, too, goes on in FastMemcmpReg with Lhs in ECX and returns behind the
// caller's release of the arguments (R + 3), which it has done itself.
// Everything else is served by PlainMemcmp as it stands.
    .globl _MemcmpDispatcher
    .p2align 4
_MemcmpDispatcher:
    inc dword ptr [_MemcmpDispatcherPasses]
    mov eax, [esp]
    cmp byte ptr [eax - 5], 0xE8
    jne 1f
    sub eax, 6
    push eax
    call _RewriteMemcmpCallSite
    add esp, 4
    test al, al
    jz 1f
    pop eax
    pop ecx
    add eax, 3
    push eax
    jmp _FastMemcmpReg
1:  jmp _PlainMemcmp

    .data
    .globl _MemcmpDispatcherPasses
    .p2align 2
// Calls that reached the dispatcher; read by the tests.
_MemcmpDispatcherPasses:
    .long 0
