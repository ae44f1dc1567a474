// A module that exports routines under the names of msvcrt.dll's (through
// its .def file), each of them wrong on purpose: only once redirected do
// calls of them compute what the C run time says.
#include <stddef.h>

void* FixtureMemset(void* Dest, int Value, size_t Count) {
    (void)Value;
    (void)Count;
    return Dest;
}

void* FixtureMove(void* Dest, const void* Source, size_t Count) {
    (void)Source;
    (void)Count;
    return Dest;
}

int FixtureCompare(const char* Text1, const char* Text2) {
    (void)Text1;
    (void)Text2;
    return 99;
}

int FixtureICompare(const char* Text1, const char* Text2) {
    (void)Text1;
    (void)Text2;
    return 98;
}

size_t FixtureLength(const char* Text) {
    (void)Text;
    return 99;
}
