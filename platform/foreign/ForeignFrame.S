# int32_t StageForeignCall(Body, Argument, CleanUp), cdecl. Written without
# CFI directives on purpose: no unwind information describes this frame.
# On the stack it builds a registration record of four words: the previous
# head of the thread's exception list (fs:0), the handler, CleanUp, Argument.

    .text
    .globl _StageForeignCall
    .def _StageForeignCall; .scl 2; .type 32; .endef
_StageForeignCall:
    pushl %ebp
    movl %esp, %ebp
    pushl 12(%ebp)
    pushl 16(%ebp)
    pushl $_StageForeignHandler
    pushl %fs:0
    movl %esp, %fs:0
    pushl 12(%ebp)
    call *8(%ebp)
    addl $4, %esp
    movl (%esp), %ecx
    movl %ecx, %fs:0
    movl %ebp, %esp
    popl %ebp
    ret
