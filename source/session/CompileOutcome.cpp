#include "session/CompileOutcome.h"

TRunCounters SubtractCounters(const TRunCounters& After, const TRunCounters& Before) {
    TRunCounters part;
    VisitCounterFields([&](auto Field) { part.*Field = After.*Field - Before.*Field; });
    return part;
}

void AddCounters(TRunCounters& Sum, const TRunCounters& Part) {
    VisitCounterFields([&](auto Field) { Sum.*Field += Part.*Field; });
}
