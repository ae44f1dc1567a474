/* A label among the program's unwind tables (.eh_frame), no bytes of its own:
   the section that holds it is the one RegisterOwnUnwindTables registers. */
    .section .eh_frame,"dr"
    .globl _FerruleUnwindTablesMark
_FerruleUnwindTablesMark:
