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

    .globl _FastMovePlain
    .p2align 4
_FastMovePlain:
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
    jb 2f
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

// Up to 32 bytes: the first and the last block of a size class, both loaded
// before either is stored, so any overlap comes out right. More: 16-byte
// blocks in the direction the overlap needs, the block at the far end loaded
// first and stored last over the rest.
    .globl _FastMoveSse2
    .p2align 4
_FastMoveSse2:
    mov eax, [esp + 4]
    mov edx, [esp + 8]
    mov ecx, [esp + 12]
    cmp ecx, 32
    ja 20f                              // also every negative count
    cmp ecx, 16
    jae 16f
    cmp ecx, 8
    jae 8f
    cmp ecx, 4
    jae 4f
    cmp ecx, 2
    jae 2f
    test ecx, ecx
    jz 1f
    movzx eax, byte ptr [eax]
    mov [edx], al
1:  ret
2:  push ebx
    movzx ebx, word ptr [eax]
    movzx eax, word ptr [eax + ecx - 2]
    mov [edx], bx
    mov [edx + ecx - 2], ax
    pop ebx
    ret
4:  movd xmm0, [eax]
    movd xmm1, [eax + ecx - 4]
    movd [edx], xmm0
    movd [edx + ecx - 4], xmm1
    ret
8:  movq xmm0, [eax]
    movq xmm1, [eax + ecx - 8]
    movq [edx], xmm0
    movq [edx + ecx - 8], xmm1
    ret
16: movdqu xmm0, [eax]
    movdqu xmm1, [eax + ecx - 16]
    movdqu [edx], xmm0
    movdqu [edx + ecx - 16], xmm1
    ret
20: test ecx, ecx
    jle 1b
    push esi
    push edi
    mov esi, eax
    mov edi, edx
    sub edx, eax
    cmp edx, ecx
    jb 24f
    // Upwards; the last 16 bytes go last.
    movdqu xmm7, [esi + ecx - 16]
    lea edx, [edi + ecx - 16]
21: movdqu xmm0, [esi]
    movdqu [edi], xmm0
    add esi, 16
    add edi, 16
    sub ecx, 16
    cmp ecx, 16
    ja 21b
    jmp 26f
    // Downwards; the first 16 bytes go last.
24: movdqu xmm7, [esi]
    mov edx, edi
    add esi, ecx
    add edi, ecx
25: sub esi, 16
    sub edi, 16
    movdqu xmm0, [esi]
    movdqu [edi], xmm0
    sub ecx, 16
    cmp ecx, 16
    ja 25b
26: movdqu [edx], xmm7
    pop edi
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

// Up to 32 bytes: the first and the last block of a size class; more:
// 16-byte blocks and one more ending at the last byte.
    .globl _FastFillSse2
    .p2align 4
_FastFillSse2:
    mov edx, [esp + 4]
    mov ecx, [esp + 8]
    movzx eax, byte ptr [esp + 12]
    imul eax, eax, 0x01010101
    movd xmm0, eax
    pshufd xmm0, xmm0, 0
    cmp ecx, 32
    ja 20f                              // also every negative count
    cmp ecx, 16
    jae 16f
    cmp ecx, 8
    jae 8f
    cmp ecx, 4
    jae 4f
    cmp ecx, 2
    jae 2f
    test ecx, ecx
    jz 1f
    mov [edx], al
1:  ret
2:  mov [edx], ax
    mov [edx + ecx - 2], ax
    ret
4:  mov [edx], eax
    mov [edx + ecx - 4], eax
    ret
8:  movq [edx], xmm0
    movq [edx + ecx - 8], xmm0
    ret
16: movdqu [edx], xmm0
    movdqu [edx + ecx - 16], xmm0
    ret
20: test ecx, ecx
    jle 1b
    lea eax, [edx + ecx - 16]
21: movdqu [edx], xmm0
    add edx, 16
    sub ecx, 16
    cmp ecx, 16
    ja 21b
    movdqu [eax], xmm0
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
