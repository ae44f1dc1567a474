// The fast memory and string routines behind the six pointer cells, each in a
// plain form and, where it pays, an SSE2 form. They call nothing but each
// other: from the start-up patch on, msvcrt.dll's memcpy, memset, strlen and
// the compares end in the replacements, which call these.
//
// cdecl: arguments on the stack, the caller removes them, result in EAX;
// EBX, ESI, EDI and EBP are kept. Counts are signed: zero or less does nothing.
// The string routines read no byte behind the terminating zero except inside
// the aligned 16-byte block that holds it, which never spans two pages.

    .intel_syntax noprefix
    .text

// Move (Source, Dest, Count): correct for overlapping ranges. Copies downwards
// when Dest lies inside (Source, Source + Count), which an unsigned
// Dest - Source below Count tells in one compare.
//
// The entry of both forms: ESI Source, EDI Dest, ECX Count; on to 9 (the
// end) for a count of zero or less, to \downwards when the ranges need it.
.macro MOVE_ENTRY downwards
    push esi
    push edi
    mov esi, [esp + 12]
    mov edi, [esp + 16]
    mov ecx, [esp + 20]
    test ecx, ecx
    jle 9f
    mov eax, edi
    sub eax, esi
    cmp eax, ecx
    jb \downwards\()f
.endm

    .globl _FastMovePlain
    .p2align 4
_FastMovePlain:
    MOVE_ENTRY 2
    mov edx, ecx
    shr ecx, 2
    rep movsd
    mov ecx, edx
    and ecx, 3
    rep movsb
    jmp 9f
2:  mov edx, ecx
    std
    lea esi, [esi + ecx - 1]
    lea edi, [edi + ecx - 1]
    and ecx, 3
    rep movsb
    mov ecx, edx
    shr ecx, 2
    sub esi, 3
    sub edi, 3
    rep movsd
    cld
9:  pop edi
    pop esi
    ret

    .globl _FastMoveSse2
    .p2align 4
_FastMoveSse2:
    MOVE_ENTRY 4
1:  cmp ecx, 16
    jb 2f
    movdqu xmm0, [esi]
    movdqu [edi], xmm0
    add esi, 16
    add edi, 16
    sub ecx, 16
    jmp 1b
2:  rep movsb
    jmp 9f
    // Downwards, from the end: whole blocks first, then the bytes below.
4:  add esi, ecx
    add edi, ecx
5:  cmp ecx, 16
    jb 6f
    sub esi, 16
    sub edi, 16
    movdqu xmm0, [esi]
    movdqu [edi], xmm0
    sub ecx, 16
    jmp 5b
6:  test ecx, ecx
    jz 9f
    dec esi
    dec edi
    std
    rep movsb
    cld
9:  pop edi
    pop esi
    ret

// Fill (Dest, Count, Value): the low byte of Value.
    .globl _FastFillPlain
    .p2align 4
_FastFillPlain:
    push edi
    mov edi, [esp + 8]
    mov ecx, [esp + 12]
    movzx eax, byte ptr [esp + 16]
    test ecx, ecx
    jle 9f
    imul eax, eax, 0x01010101
    mov edx, ecx
    shr ecx, 2
    rep stosd
    mov ecx, edx
    and ecx, 3
    rep stosb
9:  pop edi
    ret

    .globl _FastFillSse2
    .p2align 4
_FastFillSse2:
    push edi
    mov edi, [esp + 8]
    mov ecx, [esp + 12]
    movzx eax, byte ptr [esp + 16]
    test ecx, ecx
    jle 9f
    imul eax, eax, 0x01010101
    movd xmm0, eax
    pshufd xmm0, xmm0, 0
1:  cmp ecx, 16
    jb 2f
    movdqu [edi], xmm0
    add edi, 16
    sub ecx, 16
    jmp 1b
2:  rep stosb
9:  pop edi
    ret

// StrLen (Text): the bytes in front of the first zero.
    .globl _FastStrLenPlain
    .p2align 4
_FastStrLenPlain:
    mov eax, [esp + 4]
1:  cmp byte ptr [eax], 0
    je 2f
    inc eax
    jmp 1b
2:  sub eax, [esp + 4]
    ret

// Aligned 16-byte blocks from the one that holds Text; the zeros in front of
// Text in the first block are shifted out of the mask.
    .globl _FastStrLenSse2
    .p2align 4
_FastStrLenSse2:
    mov eax, [esp + 4]
    mov ecx, eax
    and ecx, 15
    and eax, -16
    pxor xmm0, xmm0
    movdqa xmm1, [eax]
    pcmpeqb xmm1, xmm0
    pmovmskb edx, xmm1
    shr edx, cl
    test edx, edx
    jnz 3f
1:  add eax, 16
    movdqa xmm1, [eax]
    pcmpeqb xmm1, xmm0
    pmovmskb edx, xmm1
    test edx, edx
    jz 1b
    bsf edx, edx
    add eax, edx
    sub eax, [esp + 4]
    ret
3:  bsf eax, edx
    ret

// StrComp (Text1, Text2): byte 1 - byte 2 (unsigned) at the first difference,
// 0 for equal strings.
    .globl _FastStrCompPlain
    .p2align 4
_FastStrCompPlain:
    mov ecx, [esp + 4]
    mov edx, [esp + 8]
1:  movzx eax, byte ptr [ecx]
    cmp al, [edx]
    jne 2f
    inc ecx
    inc edx
    test al, al
    jnz 1b
    xor eax, eax
    ret
2:  movzx edx, byte ptr [edx]
    sub eax, edx
    ret

// StrIComp (Text1, Text2): as StrComp with "a" to "z" taken as "A" to "Z"
// on both sides; no other byte changes.
    .globl _FastStrICompPlain
    .p2align 4
_FastStrICompPlain:
    push ebx
    push esi
    mov ecx, [esp + 12]
    mov edx, [esp + 16]
1:  movzx eax, byte ptr [ecx]
    movzx ebx, byte ptr [edx]
    lea esi, [eax - 0x61]            // 'a'
    cmp esi, 25                      // 'z' - 'a'
    ja 2f
    sub eax, 0x20                    // to 'A' to 'Z'
2:  lea esi, [ebx - 0x61]
    cmp esi, 25                      // 'z' - 'a'
    ja 3f
    sub ebx, 0x20
3:  sub eax, ebx
    jnz 4f
    inc ecx
    inc edx
    test ebx, ebx
    jnz 1b
4:  pop esi
    pop ebx
    ret

// StrCopy (Dest, Source): Source with its zero; returns Dest.
    .globl _FastStrCopyPlain
    .p2align 4
_FastStrCopyPlain:
    mov edx, [esp + 4]
    mov ecx, [esp + 8]
1:  mov al, [ecx]
    mov [edx], al
    inc ecx
    inc edx
    test al, al
    jnz 1b
    mov eax, [esp + 4]
    ret

// The length first, then one move of it and the zero.
    .globl _FastStrCopySse2
    .p2align 4
_FastStrCopySse2:
    push dword ptr [esp + 8]
    call _FastStrLenSse2
    add esp, 4
    inc eax
    push eax
    push dword ptr [esp + 8]
    push dword ptr [esp + 16]
    call _FastMoveSse2
    add esp, 12
    mov eax, [esp + 4]
    ret
