// The C run-time routines the back end links, as the exact code that the
// driver recognises and patches in memory: it scans the back end's code from
// the page of its COMPILE export, takes memcpy first and strlen only after
// strcat, and moves on by each routine's length after a match. So the six lie
// here in one block, in this order, each exactly its length long, in a
// section that the linker sorts behind all other code (.text$ groups go by
// name, and this name sorts last), hence after the page of COMPILE.
//
// Every byte is given as data: the comparison is byte for byte, and an
// assembler is free to pick other encodings for the same instructions.
// cdecl: arguments on the stack, the caller removes them, result in EAX.

    .section .text$zzz_stage_runtime,"x"

// memcpy (Dest, Source, Count): Count / 4 dwords, then Count % 4 bytes, both
// upwards. Ranges that overlap with Dest above Source come out wrong.
    .globl _stage_memcpy
_stage_memcpy:
    .byte 0x55                               //   0: push ebp
    .byte 0x8B, 0xEC                         //   1: mov ebp,esp
    .byte 0x56                               //   3: push esi
    .byte 0x57                               //   4: push edi
    .byte 0x8B, 0x7D, 0x08                   //   5: mov edi,[ebp+0x8]
    .byte 0x8B, 0xC7                         //   8: mov eax,edi
    .byte 0x8B, 0x75, 0x0C                   //  10: mov esi,[ebp+0xc]
    .byte 0x8B, 0x4D, 0x10                   //  13: mov ecx,[ebp+0x10]
    .byte 0x8B, 0xD1                         //  16: mov edx,ecx
    .byte 0xD1, 0xE9                         //  18: shr ecx,1
    .byte 0xD1, 0xE9                         //  20: shr ecx,1
    .byte 0xFC                               //  22: cld
    .byte 0xF3, 0xA5                         //  23: rep movs es:[edi],ds:[esi]
    .byte 0x8B, 0xCA                         //  25: mov ecx,edx
    .byte 0x83, 0xE1, 0x03                   //  27: and ecx,0x3
    .byte 0xF3, 0xA4                         //  30: rep movs byte es:[edi],byte ds:[esi]
    .byte 0x5F                               //  32: pop edi
    .byte 0x5E                               //  33: pop esi
    .byte 0x5D                               //  34: pop ebp
    .byte 0xC3                               //  35: ret
    .if . - _stage_memcpy - 36
    .error "stage_memcpy must be 36 bytes long"
    .endif

// memmove (Dest, Source, Count): upwards when Dest is below Source, otherwise
// downwards from the last byte (the odd bytes first, then the dwords), so
// overlapping ranges come out right.
    .globl _stage_memmove
_stage_memmove:
    .byte 0x55                               //   0: push ebp
    .byte 0x8B, 0xEC                         //   1: mov ebp,esp
    .byte 0x56                               //   3: push esi
    .byte 0x57                               //   4: push edi
    .byte 0x8B, 0x7D, 0x08                   //   5: mov edi,[ebp+0x8]
    .byte 0x8B, 0x75, 0x0C                   //   8: mov esi,[ebp+0xc]
    .byte 0x8B, 0x4D, 0x10                   //  11: mov ecx,[ebp+0x10]
    .byte 0x8B, 0xD1                         //  14: mov edx,ecx
    .byte 0x3B, 0xFE                         //  16: cmp edi,esi
    .byte 0x72, 0x21                         //  18: jb to 53
    .byte 0x74, 0x2D                         //  20: je to 67
    .byte 0xFD                               //  22: std
    .byte 0x8D, 0x74, 0x0E, 0xFF             //  23: lea esi,[esi+ecx-0x1]
    .byte 0x8D, 0x7C, 0x0F, 0xFF             //  27: lea edi,[edi+ecx-0x1]
    .byte 0x83, 0xE1, 0x03                   //  31: and ecx,0x3
    .byte 0xF3, 0xA4                         //  34: rep movs byte es:[edi],byte ds:[esi]
    .byte 0x8B, 0xCA                         //  36: mov ecx,edx
    .byte 0xD1, 0xE9                         //  38: shr ecx,1
    .byte 0xD1, 0xE9                         //  40: shr ecx,1
    .byte 0x83, 0xEE, 0x03                   //  42: sub esi,0x3
    .byte 0x83, 0xEF, 0x03                   //  45: sub edi,0x3
    .byte 0xF3, 0xA5                         //  48: rep movs es:[edi],ds:[esi]
    .byte 0xFC                               //  50: cld
    .byte 0xEB, 0x0E                         //  51: jmp to 67
    .byte 0xFC                               //  53: cld
    .byte 0xD1, 0xE9                         //  54: shr ecx,1
    .byte 0xD1, 0xE9                         //  56: shr ecx,1
    .byte 0xF3, 0xA5                         //  58: rep movs es:[edi],ds:[esi]
    .byte 0x8B, 0xCA                         //  60: mov ecx,edx
    .byte 0x83, 0xE1, 0x03                   //  62: and ecx,0x3
    .byte 0xF3, 0xA4                         //  65: rep movs byte es:[edi],byte ds:[esi]
    .byte 0x8B, 0x45, 0x08                   //  67: mov eax,[ebp+0x8]
    .byte 0x5F                               //  70: pop edi
    .byte 0x5E                               //  71: pop esi
    .byte 0x5D                               //  72: pop ebp
    .byte 0xC3                               //  73: ret
    .if . - _stage_memmove - 74
    .error "stage_memmove must be 74 bytes long"
    .endif

// memset (Dest, Value, Count): fewer than 4 bytes one by one; 4 to 7 as two
// dwords that may overlap; from 8 on the first and the last 8 bytes, then
// whole dwords from the first aligned address behind the first 8 bytes up to
// the end (a loop for fewer than 8 of them, rep stosd from 8 on). The first
// 45 bytes are the pattern the driver compares; the two short-count branches
// in it fix the entries at offsets 108 and 116.
    .globl _stage_memset
_stage_memset:
    .byte 0x55                               //   0: push ebp
    .byte 0x8B, 0xEC                         //   1: mov ebp,esp
    .byte 0x57                               //   3: push edi
    .byte 0x8A, 0x45, 0x0C                   //   4: mov al,byte [ebp+0xc]
    .byte 0x8B, 0x55, 0x10                   //   7: mov edx,[ebp+0x10]
    .byte 0x8B, 0x7D, 0x08                   //  10: mov edi,[ebp+0x8]
    .byte 0x8A, 0xE0                         //  13: mov ah,al
    .byte 0xF7, 0xC2, 0xFC, 0xFF, 0xFF, 0xFF //  15: test edx,0xfffffffc
    .byte 0x74, 0x5D                         //  21: je to 116
    .byte 0x66, 0x89, 0x07                   //  23: mov word [edi],ax
    .byte 0x8D, 0x4C, 0x17, 0xFC             //  26: lea ecx,[edi+edx-0x4]
    .byte 0x66, 0x89, 0x47, 0x02             //  30: mov word [edi+0x2],ax
    .byte 0x8B, 0x07                         //  34: mov eax,[edi]
    .byte 0xC1, 0xEA, 0x03                   //  36: shr edx,0x3
    .byte 0x74, 0x43                         //  39: je to 108
    .byte 0x89, 0x07                         //  41: mov [edi],eax     8 or more: the first 8 bytes
    .byte 0x89, 0x47, 0x04                   //  43: mov [edi+0x4],eax
    // the compared bytes end at the 0x47 above; its displacement 0x04 begins
    // the completion
    .byte 0x89, 0x01                         //  46: mov [ecx],eax     the last 4 bytes
    .byte 0x83, 0xC1, 0x04                   //  48: add ecx,4         ecx := the end
    .byte 0x83, 0xC7, 0x08                   //  51: add edi,8
    .byte 0x83, 0xE7, 0xFC                   //  54: and edi,-4        a boundary within the first 8
    .byte 0x2B, 0xCF                         //  57: sub ecx,edi       bytes from there to the end
    .byte 0xC1, 0xE9, 0x02                   //  59: shr ecx,2         whole dwords that end inside
    .byte 0x83, 0xF9, 0x08                   //  62: cmp ecx,8
    .byte 0x73, 0x0C                         //  65: jae to 79         many: rep stosd
    .byte 0xE3, 0x29                         //  67: jecxz to 110      none: done
    .byte 0x89, 0x07                         //  69: mov [edi],eax     a few: one by one
    .byte 0x83, 0xC7, 0x04                   //  71: add edi,4
    .byte 0x49                               //  74: dec ecx
    .byte 0x75, 0xF8                         //  75: jne to 69
    .byte 0xEB, 0x1F                         //  77: jmp to 110
    .byte 0xFC                               //  79: cld
    .byte 0xF3, 0xAB                         //  80: rep stos es:[edi],eax
    .byte 0xEB, 0x1A                         //  82: jmp to 110
    // int3 filler up to the 4-to-7-byte entry that the start jumps to
    .fill 24, 1, 0xCC                        //  84
    .byte 0x89, 0x01                         // 108: mov [ecx],eax     4 to 7: the last 4 bytes
    .byte 0x8B, 0x45, 0x08                   // 110: mov eax,[ebp+0x8]
    .byte 0x5F                               // 113: pop edi
    .byte 0x5D                               // 114: pop ebp
    .byte 0xC3                               // 115: ret
    .byte 0x4A                               // 116: dec edx           0 to 3 bytes
    .byte 0x78, 0x0D                         // 117: js to 132
    .byte 0x88, 0x07                         // 119: mov byte [edi],al
    .byte 0x74, 0x09                         // 121: je to 132
    .byte 0x88, 0x47, 0x01                   // 123: mov byte [edi+0x1],al
    .byte 0x4A                               // 126: dec edx
    .byte 0x74, 0x03                         // 127: je to 132
    .byte 0x88, 0x47, 0x02                   // 129: mov byte [edi+0x2],al
    .byte 0x8B, 0x45, 0x08                   // 132: mov eax,[ebp+0x8]
    .byte 0x5F                               // 135: pop edi
    .byte 0x5D                               // 136: pop ebp
    .byte 0xC3                               // 137: ret
    .if . - _stage_memset - 138
    .error "stage_memset must be 138 bytes long"
    .endif

// strcat (Dest, Source): finds the zero of Dest and of Source with repne scasb
// and copies Source with its zero behind Dest, dwords first.
    .globl _stage_strcat
_stage_strcat:
    .byte 0x55                               //   0: push ebp
    .byte 0x8B, 0xEC                         //   1: mov ebp,esp
    .byte 0x56                               //   3: push esi
    .byte 0x57                               //   4: push edi
    .byte 0x8B, 0x7D, 0x08                   //   5: mov edi,[ebp+0x8]
    .byte 0xB9, 0xFF, 0xFF, 0xFF, 0xFF       //   8: mov ecx,0xffffffff
    .byte 0x32, 0xC0                         //  13: xor al,al
    .byte 0xFC                               //  15: cld
    .byte 0xF2, 0xAE                         //  16: repnz scas al,byte es:[edi]
    .byte 0x8D, 0x77, 0xFF                   //  18: lea esi,[edi-0x1]
    .byte 0x8B, 0x7D, 0x0C                   //  21: mov edi,[ebp+0xc]
    .byte 0xB9, 0xFF, 0xFF, 0xFF, 0xFF       //  24: mov ecx,0xffffffff
    .byte 0xF2, 0xAE                         //  29: repnz scas al,byte es:[edi]
    .byte 0xF7, 0xD1                         //  31: not ecx
    .byte 0x2B, 0xF9                         //  33: sub edi,ecx
    .byte 0x87, 0xF7                         //  35: xchg edi,esi
    .byte 0x8B, 0xD1                         //  37: mov edx,ecx
    .byte 0xD1, 0xE9                         //  39: shr ecx,1
    .byte 0xD1, 0xE9                         //  41: shr ecx,1
    .byte 0xFC                               //  43: cld
    .byte 0xF3, 0xA5                         //  44: rep movs es:[edi],ds:[esi]
    .byte 0x8B, 0xCA                         //  46: mov ecx,edx
    .byte 0x83, 0xE1, 0x03                   //  48: and ecx,0x3
    .byte 0xF3, 0xA4                         //  51: rep movs byte es:[edi],byte ds:[esi]
    .byte 0x8B, 0x45, 0x08                   //  53: mov eax,[ebp+0x8]
    .byte 0x5F                               //  56: pop edi
    .byte 0x5E                               //  57: pop esi
    .byte 0x5D                               //  58: pop ebp
    .byte 0xC3                               //  59: ret
    .if . - _stage_strcat - 60
    .error "stage_strcat must be 60 bytes long"
    .endif

// memcmp (Lhs, Rhs, Count): four bytes a round while at least 4 remain, then
// byte by byte; returns Lhs byte minus Rhs byte (unsigned) at the first
// difference, or 0. A difference inside a round is found again by the byte
// loop, which starts at the round's first byte.
    .globl _stage_memcmp
_stage_memcmp:
    .byte 0x55                               //   0: push ebp
    .byte 0x8B, 0xEC                         //   1: mov ebp,esp
    .byte 0x56                               //   3: push esi
    .byte 0x57                               //   4: push edi
    .byte 0x8B, 0x7D, 0x10                   //   5: mov edi,[ebp+0x10]
    .byte 0x8B, 0x4D, 0x08                   //   8: mov ecx,[ebp+0x8]
    .byte 0x8B, 0x75, 0x0C                   //  11: mov esi,[ebp+0xc]
    .byte 0x83, 0xFF, 0x04                   //  14: cmp edi,0x4
    .byte 0x7C, 0x34                         //  17: jl to 71
    .byte 0x8A, 0x01                         //  19: mov al,byte [ecx]
    .byte 0x8A, 0x16                         //  21: mov dl,byte [esi]
    .byte 0x3A, 0xD0                         //  23: cmp dl,al
    .byte 0x75, 0x2C                         //  25: jne to 71
    .byte 0x8A, 0x41, 0x01                   //  27: mov al,byte [ecx+0x1]
    .byte 0x8A, 0x56, 0x01                   //  30: mov dl,byte [esi+0x1]
    .byte 0x3A, 0xD0                         //  33: cmp dl,al
    .byte 0x75, 0x22                         //  35: jne to 71
    .byte 0x8A, 0x41, 0x02                   //  37: mov al,byte [ecx+0x2]
    .byte 0x8A, 0x56, 0x02                   //  40: mov dl,byte [esi+0x2]
    .byte 0x3A, 0xD0                         //  43: cmp dl,al
    .byte 0x75, 0x18                         //  45: jne to 71
    .byte 0x8A, 0x41, 0x03                   //  47: mov al,byte [ecx+0x3]
    .byte 0x8A, 0x56, 0x03                   //  50: mov dl,byte [esi+0x3]
    .byte 0x3A, 0xD0                         //  53: cmp dl,al
    .byte 0x75, 0x0E                         //  55: jne to 71
    .byte 0x83, 0xEF, 0x04                   //  57: sub edi,0x4
    .byte 0x83, 0xC1, 0x04                   //  60: add ecx,0x4
    .byte 0x83, 0xC6, 0x04                   //  63: add esi,0x4
    .byte 0x83, 0xFF, 0x04                   //  66: cmp edi,0x4
    .byte 0x7D, 0xC7                         //  69: jge to 14
    .byte 0x85, 0xFF                         //  71: test edi,edi
    .byte 0x75, 0x04                         //  73: jne to 79
    .byte 0x33, 0xC0                         //  75: xor eax,eax
    .byte 0xEB, 0x19                         //  77: jmp to 104
    .byte 0x8A, 0x01                         //  79: mov al,byte [ecx]
    .byte 0x8A, 0x16                         //  81: mov dl,byte [esi]
    .byte 0x3A, 0xD0                         //  83: cmp dl,al
    .byte 0x75, 0x05                         //  85: jne to 92
    .byte 0x41                               //  87: inc ecx
    .byte 0x46                               //  88: inc esi
    .byte 0x4F                               //  89: dec edi
    .byte 0x75, 0xF3                         //  90: jne to 79
    .byte 0x33, 0xC9                         //  92: xor ecx,ecx
    .byte 0x8A, 0xC8                         //  94: mov cl,al
    .byte 0x33, 0xC0                         //  96: xor eax,eax
    .byte 0x8A, 0xC2                         //  98: mov al,dl
    .byte 0x2B, 0xC8                         // 100: sub ecx,eax
    .byte 0x8B, 0xC1                         // 102: mov eax,ecx
    .byte 0x5F                               // 104: pop edi
    .byte 0x5E                               // 105: pop esi
    .byte 0x5D                               // 106: pop ebp
    .byte 0xC3                               // 107: ret
    .if . - _stage_memcmp - 108
    .error "stage_memcmp must be 108 bytes long"
    .endif

// strlen (Text): no frame. Byte by byte up to a dword boundary, then a dword a
// round with the (x - 0x01010101) & ~x & 0x80808080 test for a zero byte,
// whose lowest flagged byte is the first zero.
    .globl _stage_strlen
_stage_strlen:
    .byte 0x8B, 0x44, 0x24, 0x04             //   0: mov eax,[esp+0x4]
    .byte 0xA8, 0x03                         //   4: test al,0x3
    .byte 0x75, 0x2D                         //   6: jne to 53
    .byte 0x8B, 0x10                         //   8: mov edx,[eax]
    .byte 0x83, 0xC0, 0x04                   //  10: add eax,0x4
    .byte 0x8B, 0xCA                         //  13: mov ecx,edx
    .byte 0x81, 0xEA, 0x01, 0x01, 0x01, 0x01 //  15: sub edx,0x1010101
    .byte 0x81, 0xE2, 0x80, 0x80, 0x80, 0x80 //  21: and edx,0x80808080
    .byte 0x74, 0xEB                         //  27: je to 8
    .byte 0xF7, 0xD1                         //  29: not ecx
    .byte 0x23, 0xD1                         //  31: and edx,ecx
    .byte 0x74, 0xE5                         //  33: je to 8
    .byte 0x84, 0xD2                         //  35: test dl,dl
    .byte 0x75, 0x28                         //  37: jne to 79
    .byte 0x84, 0xF6                         //  39: test dh,dh
    .byte 0x75, 0x25                         //  41: jne to 80
    .byte 0xF7, 0xC2, 0x00, 0x00, 0xFF, 0x00 //  43: test edx,0xff0000
    .byte 0x75, 0x1E                         //  49: jne to 81
    .byte 0xEB, 0x1D                         //  51: jmp to 82
    .byte 0x83, 0xC0, 0x04                   //  53: add eax,0x4
    .byte 0xF6, 0x40, 0xFC, 0xFF             //  56: test byte [eax-0x4],0xff
    .byte 0x74, 0x11                         //  60: je to 79
    .byte 0xF6, 0x40, 0xFD, 0xFF             //  62: test byte [eax-0x3],0xff
    .byte 0x74, 0x0C                         //  66: je to 80
    .byte 0xF6, 0x40, 0xFE, 0xFF             //  68: test byte [eax-0x2],0xff
    .byte 0x74, 0x07                         //  72: je to 81
    .byte 0x48                               //  74: dec eax
    .byte 0x24, 0xFC                         //  75: and al,0xfc
    .byte 0xEB, 0xB9                         //  77: jmp to 8
    .byte 0x48                               //  79: dec eax
    .byte 0x48                               //  80: dec eax
    .byte 0x48                               //  81: dec eax
    .byte 0x8B, 0x4C, 0x24, 0x04             //  82: mov ecx,[esp+0x4]
    .byte 0x48                               //  86: dec eax
    .byte 0x2B, 0xC1                         //  87: sub eax,ecx
    .byte 0xC3                               //  89: ret
    .if . - _stage_strlen - 90
    .error "stage_strlen must be 90 bytes long"
    .endif
