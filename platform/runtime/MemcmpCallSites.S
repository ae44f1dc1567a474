// memcmp (Lhs, Rhs, Count) reached through call sites of the forms the driver
// tells apart when it redirects the back end's memcmp:
//
//   register sites: push <reg> (one byte, 50 to 57, pushing Lhs), call rel32
//     to stage_memcmp (E8), add esp, 12 (83 C4 0C). On the first call the
//     driver rewrites the nine bytes into mov ecx, <reg>; call to its own
//     compare; two nops.
//   memory site: the byte in front of the call is no register push (Lhs is
//     pushed from memory, FF 74 24 0C), so the driver only turns the call to
//     its plain compare.
//   pointer site: an indirect call (FF D1), which the driver cannot rewrite
//     and keeps serving through the routine's own entry.
//
// Each helper is cdecl and has its own site, since a rewrite is for good. The
// label stage_memcmp_site_<form> is the first byte of the site's push. No
// helper starts with the frame prologue 55 8B EC, which the driver's scan
// looks for.

    .text

// Pushes Count and Rhs, loads Lhs into \reg, then the site. \reg is saved
// around it when the caller expects it kept (ebx, esi, edi, ebp).
.macro REGISTER_SITE reg, kept
    .globl _stage_memcmp_via_\reg
    .globl _stage_memcmp_site_\reg
_stage_memcmp_via_\reg:
.ifc \kept,kept
    pushl %\reg
    movl 16(%esp), %eax             // Count, above the return address and \reg
    pushl %eax
    movl 16(%esp), %eax             // Rhs
    pushl %eax
    movl 16(%esp), %\reg            // Lhs
.else
    movl 12(%esp), %eax             // Count, above the return address
    pushl %eax
    movl 12(%esp), %eax             // Rhs
    pushl %eax
    movl 12(%esp), %\reg            // Lhs
.endif
_stage_memcmp_site_\reg:
    pushl %\reg
    call _stage_memcmp
    addl $12, %esp
.ifc \kept,kept
    popl %\reg
.endif
    ret
.endm

    REGISTER_SITE eax, scratch
    REGISTER_SITE ecx, scratch
    REGISTER_SITE edx, scratch
    REGISTER_SITE ebx, kept
    REGISTER_SITE ebp, kept
    REGISTER_SITE esi, kept
    REGISTER_SITE edi, kept

    .globl _stage_memcmp_via_memory
    .globl _stage_memcmp_site_memory
_stage_memcmp_via_memory:
    movl 12(%esp), %eax             // Count
    pushl %eax
    movl 12(%esp), %eax             // Rhs
    pushl %eax
_stage_memcmp_site_memory:
    pushl 12(%esp)                  // Lhs, straight from the caller's arguments
    call _stage_memcmp
    addl $12, %esp
    ret

    .globl _stage_memcmp_via_pointer
    .globl _stage_memcmp_site_pointer
_stage_memcmp_via_pointer:
    movl 12(%esp), %eax             // Count
    pushl %eax
    movl 12(%esp), %eax             // Rhs
    pushl %eax
    movl $_stage_memcmp, %ecx
    // Lhs: the four bytes of this load stand in front of the call, so the
    // byte five before its end is 0x24, never the E8 of a direct call.
    movl 12(%esp), %eax
_stage_memcmp_site_pointer:
    pushl %eax
    call *%ecx
    addl $12, %esp
    ret
