// The stand-in back end's C run-time routines (RuntimeRoutines.S) and the
// memcmp call sites for the driver's rewrite (MemcmpCallSites.S).
#pragma once

#include <cstddef>

extern "C" {

void* stage_memcpy(void* Dest, const void* Source, size_t Count);
void* stage_memmove(void* Dest, const void* Source, size_t Count);
void* stage_memset(void* Dest, int Value, size_t Count);
char* stage_strcat(char* Dest, const char* Source);
int stage_memcmp(const void* Lhs, const void* Rhs, size_t Count);
size_t stage_strlen(const char* Text);

// stage_memcmp through a call site that pushes Lhs from the named register.
int stage_memcmp_via_eax(const void* Lhs, const void* Rhs, size_t Count);
int stage_memcmp_via_ecx(const void* Lhs, const void* Rhs, size_t Count);
int stage_memcmp_via_edx(const void* Lhs, const void* Rhs, size_t Count);
int stage_memcmp_via_ebx(const void* Lhs, const void* Rhs, size_t Count);
int stage_memcmp_via_ebp(const void* Lhs, const void* Rhs, size_t Count);
int stage_memcmp_via_esi(const void* Lhs, const void* Rhs, size_t Count);
int stage_memcmp_via_edi(const void* Lhs, const void* Rhs, size_t Count);
// ... through a site that pushes Lhs from memory.
int stage_memcmp_via_memory(const void* Lhs, const void* Rhs, size_t Count);
// ... through an indirect call.
int stage_memcmp_via_pointer(const void* Lhs, const void* Rhs, size_t Count);

// First byte of each site: its push.
extern const unsigned char stage_memcmp_site_eax[];
extern const unsigned char stage_memcmp_site_ecx[];
extern const unsigned char stage_memcmp_site_edx[];
extern const unsigned char stage_memcmp_site_ebx[];
extern const unsigned char stage_memcmp_site_ebp[];
extern const unsigned char stage_memcmp_site_esi[];
extern const unsigned char stage_memcmp_site_edi[];
extern const unsigned char stage_memcmp_site_memory[];
extern const unsigned char stage_memcmp_site_pointer[];
}
