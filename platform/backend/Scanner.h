// A light scan of preprocessed text for the functions it defines at file
// scope, and for braces or parentheses that do not pair up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace stage {

// Lines count the lines of the scanned text until a line marker names a file
// and the number of its next line.
struct SourcePosition {
    std::string File; // from the last line marker; empty before any
    int Line = 0;
};

struct FunctionDefinition {
    std::string Name; // qualified as written ("Shape::Area"), no parameters
    SourcePosition Position;
};

enum class ScanProblemKind { UnclosedBrace, UnclosedParenthesis, StrayBrace, StrayParenthesis };

struct ScanProblem {
    ScanProblemKind Kind;
    SourcePosition Position;
};

struct ScanResult {
    std::vector<FunctionDefinition> Definitions; // in text order, duplicates kept
    std::vector<ScanProblem> Problems;
};

// A definition is an identifier at file scope followed by a balanced parameter
// list and a body; extern "C" and namespace blocks count as file scope. Line
// markers ("#line 12 "a.h"" or "# 12 "a.h"") set the position of the next
// line; other directive lines are skipped.
ScanResult ScanDefinitions(std::string_view Text);

} // namespace stage
