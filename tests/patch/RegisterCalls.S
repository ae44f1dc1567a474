// FastMemcmpReg takes Lhs in ECX and removes its two stack arguments itself;
// CallFastMemcmpReg (Lhs, Rhs, Count) is a cdecl door to it for the tests.
    .intel_syntax noprefix
    .text
    .globl _CallFastMemcmpReg
_CallFastMemcmpReg:
    push dword ptr [esp + 12]           // Count
    push dword ptr [esp + 12]           // Rhs
    mov ecx, [esp + 12]                 // Lhs
    call _FastMemcmpReg
    ret
