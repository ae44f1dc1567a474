// int stage_test_keeps_registers (Routine, A, B, C, int* Result):
// calls Routine (A, B, C) cdecl with EBX, ESI, EDI and EBP set to marks,
// stores its EAX in *Result and returns 1 when the four marks came back.

    .text
    .globl _stage_test_keeps_registers
_stage_test_keeps_registers:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax             // Routine, above the four saved and the return address
    pushl 32(%esp)                  // C
    pushl 32(%esp)                  // B
    pushl 32(%esp)                  // A
    movl $0x11111111, %ebx
    movl $0x22222222, %esi
    movl $0x33333333, %edi
    movl $0x44444444, %ebp
    call *%eax
    addl $12, %esp
    movl 36(%esp), %ecx             // Result
    movl %eax, (%ecx)
    xorl %eax, %eax
    cmpl $0x11111111, %ebx
    jne 1f
    cmpl $0x22222222, %esi
    jne 1f
    cmpl $0x33333333, %edi
    jne 1f
    cmpl $0x44444444, %ebp
    jne 1f
    movl $1, %eax
1:  popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
