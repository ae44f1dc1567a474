// Evaluates the integer expression of #if and #elif once macros are expanded
// and defined/__has_include are replaced by numbers.
#pragma once

#include "Token.h"

#include <cstdint>

namespace stage::pp {

enum class ExprError { None, Invalid, DivisionByZero };

struct ExprResult {
    int64_t Value = 0;
    ExprError Error = ExprError::None;
};

// Identifiers left in the expression count as 0; in C++ true and false are 1
// and 0 and the alternative tokens (and, or, not...) are operators.
ExprResult EvaluateExpression(const Token* Begin, const Token* End, bool CPlusPlus);

} // namespace stage::pp
