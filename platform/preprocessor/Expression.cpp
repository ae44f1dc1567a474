/*
 * Computes the value of a preprocessor condition from a range of tokens by recursive descent.
 * Evaluator::Run starts at the comma operator and goes down through the conditional, binary and
 * unary levels to Primary, which hands literals to ParseInteger and ParseCharacter. The levels
 * share one read position and one error, and the first error recorded is kept. An Eval flag
 * travels down with them: operands that a short circuit or an untaken branch rules out are still
 * parsed for syntax, but a division by zero in them is not an error.
 */
#include "Expression.h"

#include <limits>
#include <string_view>

namespace stage::pp {

namespace {

// Every value of #if is an intmax_t or a uintmax_t.
struct Value {
    // Holds two's complement bits for both types; Unsigned decides how they are compared, divided
    // and shifted right.
    uint64_t Bits = 0;
    bool Unsigned = false;

    int64_t Signed() const { return static_cast<int64_t>(Bits); }
    bool IsTrue() const { return Bits != 0; }
};

Value Boolean(bool B) {
    return {B ? 1u : 0u, false};
}

int DigitValue(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    // Above each base in use, so a loop that tests the digit against its base stops here.
    return 99;
}

bool EqualsNoCase(std::string_view A, std::string_view B) {
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i) {
        // Setting bit 0x20 lowers ASCII letters ('U' 0x55 becomes 'u' 0x75) and leaves digits
        // unchanged.
        if ((A[i] | 0x20) != (B[i] | 0x20))
            return false;
    }
    return true;
}

// Integer suffixes: u, l, ll in either order and case, and the i64 family.
bool ParseSuffix(std::string_view Suffix, bool& Unsigned) {
    static constexpr std::string_view Forms[] = {"",    "u",    "l",   "ul",   "lu",  "ll",
                                                 "ull", "llu",  "i64", "ui64", "i32", "ui32",
                                                 "i16", "ui16", "i8",  "ui8"};
    for (std::string_view form : Forms) {
        if (EqualsNoCase(Suffix, form)) {
            // "lL" and "Ll" are not suffixes.
            if (form.find("ll") != std::string_view::npos) {
                // The suffix matched a form with "ll" in it, so a second l follows at + 1 and the
                // index stays in range.
                const size_t at = Suffix.find_first_of("lL");
                if (Suffix[at] != Suffix[at + 1])
                    return false;
            }
            Unsigned = form.find('u') != std::string_view::npos;
            return true;
        }
    }
    return false;
}

// Reads digits up to the first character that is no digit of the base; the rest must be a suffix.
// "0x1Fu" gives 31, then "u" makes it unsigned. "1.5" fails because ".5" is no suffix, and "08"
// because "8" is none.
bool ParseInteger(std::string_view Text, Value& Out) {
    std::string_view digits = Text;
    int base = 10;
    if (digits.size() > 1 && digits[0] == '0' && (digits[1] | 0x20) == 'x') {
        base = 16;
        digits.remove_prefix(2);
    } else if (digits.size() > 1 && digits[0] == '0' && (digits[1] | 0x20) == 'b') {
        base = 2;
        digits.remove_prefix(2);
    } else if (!digits.empty() && digits[0] == '0') {
        // The leading 0 stays in the digits, so a plain "0" still counts one digit.
        base = 8;
    }
    uint64_t value = 0;
    bool overflow = false;
    size_t i = 0;
    size_t count = 0;
    for (; i < digits.size(); ++i) {
        if (digits[i] == '\'')
            continue;
        const int d = DigitValue(digits[i]);
        if (d >= base)
            break;
        // Tested before multiplying, since the product would wrap unnoticed. For
        // 18446744073709551616 the last step has value 1844674407370955161 and d = 6; the limit is
        // 1844674407370955160, so it overflows.
        if (value > (std::numeric_limits<uint64_t>::max() - d) / base)
            overflow = true;
        value = value * base + d;
        ++count;
    }
    bool isUnsigned = false;
    if (count == 0 || !ParseSuffix(digits.substr(i), isUnsigned))
        return false;
    Out.Bits = value;
    // A constant too big for int64_t becomes unsigned even without a suffix, as
    // 9223372036854775808 does.
    Out.Unsigned = isUnsigned || overflow || value > uint64_t(std::numeric_limits<int64_t>::max());
    return true;
}

// Decodes one character of a character constant at P; false when malformed.
bool DecodeChar(std::string_view Body, size_t& P, bool Utf8, uint32_t& Out) {
    const unsigned char c = Body[P++];
    if (c != '\\') {
        if (!Utf8 || c < 0x80) {
            Out = c;
            return true;
        }
        // The lead byte tells how many continuation bytes follow, and the mask keeps its payload
        // bits. E2 82 AC: extra is 2, E2 & 0F gives 2, then 0x82 and 0xAC add six bits each,
        // making 0x20AC.
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        Out = c & (0x3F >> extra);
        for (int k = 0; k < extra && P < Body.size(); ++k)
            Out = (Out << 6) | (static_cast<unsigned char>(Body[P++]) & 0x3F);
        return true;
    }
    if (P >= Body.size())
        return false;
    const char e = Body[P++];
    static constexpr struct {
        char Escape;
        uint32_t Value;
    } Simple[] = {{'n', 10}, {'t', 9},     {'v', 11},    {'b', 8},   {'r', 13}, {'f', 12},
                  {'a', 7},  {'\\', '\\'}, {'\'', '\''}, {'"', '"'}, {'?', '?'}};
    for (const auto& s : Simple) {
        if (s.Escape == e) {
            Out = s.Value;
            return true;
        }
    }
    if (e >= '0' && e <= '7') {
        Out = e - '0';
        // Two more digits at most, three in all: \101 goes 1, 8, 65.
        for (int k = 0; k < 2 && P < Body.size() && Body[P] >= '0' && Body[P] <= '7'; ++k)
            Out = Out * 8 + (Body[P++] - '0');
        return true;
    }
    const int width = e == 'x' ? 100 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (!width)
        return false;
    Out = 0;
    int n = 0;
    for (; n < width && P < Body.size() && DigitValue(Body[P]) < 16; ++n)
        Out = (Out << 4) | DigitValue(Body[P++]);
    return n > 0;
}

bool ParseCharacter(std::string_view Text, Value& Out) {
    const size_t open = Text.find('\'');
    // The least size is two quotes and one character after the prefix, so an empty '' is refused.
    if (open == std::string_view::npos || Text.size() < open + 3 || Text.back() != '\'')
        return false;
    const std::string_view prefix = Text.substr(0, open);
    const std::string_view body = Text.substr(open + 1, Text.size() - open - 2);
    const bool wide = !prefix.empty() && prefix != "u8";
    uint64_t value = 0;
    int count = 0;
    for (size_t p = 0; p < body.size(); ++count) {
        uint32_t c = 0;
        if (!DecodeChar(body, p, wide, c))
            return false;
        // Narrow characters are packed with the first one highest: 'ab' gives 0x6162. With a wide
        // prefix the last character replaces those before it.
        value = wide ? c : ((value << 8) | (c & 0xFF));
    }
    if (wide) {
        // wchar_t and char16_t are 16 bits here, char32_t 32; all unsigned.
        Out.Bits = prefix == "U" ? value & 0xFFFFFFFFu : value & 0xFFFFu;
        Out.Unsigned = true;
    } else if (count == 1) {
        // A single narrow character is sign-extended from 8 bits, so '\xFF' is -1, not 255.
        Out.Bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(value)));
        Out.Unsigned = false;
    } else { // a multi-character constant is an int
        Out.Bits = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
        Out.Unsigned = false;
    }
    return true;
}

struct BinaryOperator {
    Tok Kind;
    int Precedence; // higher binds tighter
};

constexpr BinaryOperator Binary[] = {
    {Tok::Star, 10},     {Tok::Slash, 10},   {Tok::Percent, 10},       {Tok::Plus, 9},
    {Tok::Minus, 9},     {Tok::LessLess, 8}, {Tok::GreaterGreater, 8}, {Tok::Less, 7},
    {Tok::Greater, 7},   {Tok::LessEq, 7},   {Tok::GreaterEq, 7},      {Tok::EqEq, 6},
    {Tok::ExclaimEq, 6}, {Tok::Amp, 5},      {Tok::Caret, 4},          {Tok::Pipe, 3},
    {Tok::AmpAmp, 2},    {Tok::PipePipe, 1},
};

int PrecedenceOf(Tok Kind) {
    for (const BinaryOperator& op : Binary) {
        if (op.Kind == Kind)
            return op.Precedence;
    }
    // 0 is below the lowest precedence in the table, so BinaryFrom stops at ')', ':', ',' or the
    // end of the range.
    return 0;
}

class Evaluator {
public:
    Evaluator(const Token* Begin, const Token* End, bool CPlusPlus)
        : FPos(Begin), FEnd(End), FCPlusPlus(CPlusPlus) {}

    ExprResult Run() {
        ExprResult result;
        const Value v = Comma(true);
        // Tokens left after a complete expression, as in "1 2", make it invalid.
        if (!Failed() && FPos != FEnd)
            FError = ExprError::Invalid;
        result.Error = FError;
        result.Value = FError == ExprError::None ? v.Signed() : 0;
        return result;
    }

private:
    // The operator kind of the next token; C++ alternative tokens map to theirs.
    Tok Peek() const {
        if (FPos == FEnd)
            return Tok::End;
        if (FCPlusPlus && FPos->Is(Tok::Identifier) && FPos->Ident->Operator != Tok::End)
            return FPos->Ident->Operator;
        return FPos->Kind;
    }

    bool Accept(Tok Kind) {
        if (Peek() != Kind)
            return false;
        ++FPos;
        return true;
    }

    bool Failed() const { return FError != ExprError::None; }

    // Jumping to the end makes Peek return Tok::End, so the callers unwind without reading more
    // tokens. An error set earlier, such as a division by zero, is not overwritten.
    Value Fail() {
        if (!Failed())
            FError = ExprError::Invalid;
        FPos = FEnd;
        return {};
    }

    Value Comma(bool Eval) {
        Value v = Conditional(Eval);
        while (!Failed() && Accept(Tok::Comma))
            v = Conditional(Eval);
        return v;
    }

    Value Conditional(bool Eval) {
        const Value condition = BinaryFrom(1, Eval);
        if (Failed() || !Accept(Tok::Question))
            return condition;
        // Both branches are parsed, but the one not taken gets Eval off: "1 ? 2 : 3/0" gives 2.
        const Value yes = Comma(Eval && condition.IsTrue());
        if (Failed() || !Accept(Tok::Colon))
            return Fail();
        const Value no = Conditional(Eval && !condition.IsTrue());
        Value v = condition.IsTrue() ? yes : no;
        // The type depends on both branches, not just the chosen one: "(1 ? -1 : 0u) > 0" is true,
        // because -1 becomes a huge unsigned value.
        v.Unsigned = yes.Unsigned || no.Unsigned;
        return v;
    }

    // Precedence climbing: the right operand is read with a minimum one higher, so equal operators
    // group to the left. In "8 - 4 - 2" the first right operand stops at the second minus, giving
    // 4, then 2. In "1 + 2 * 3" the right operand takes in the '*' and yields 6.
    Value BinaryFrom(int MinPrecedence, bool Eval) {
        Value left = Unary(Eval);
        for (;;) {
            // A division by zero leaves the position where it is, so this test, not the end of the
            // tokens, stops the loop.
            if (Failed())
                return left;
            const Tok op = Peek();
            const int precedence = PrecedenceOf(op);
            if (precedence == 0 || precedence < MinPrecedence)
                return left;
            ++FPos;
            if (op == Tok::AmpAmp || op == Tok::PipePipe) {
                // The left operand settles the result when it is 0 for && or nonzero for ||. The
                // right one must still be consumed, but "0 && 1/0" gives 0 without an error.
                const bool decided = op == Tok::AmpAmp ? !left.IsTrue() : left.IsTrue();
                const Value right = BinaryFrom(precedence + 1, Eval && !decided);
                left = Boolean(decided ? left.IsTrue() : right.IsTrue());
                continue;
            }
            const Value right = BinaryFrom(precedence + 1, Eval);
            left = Apply(op, left, right, Eval);
        }
    }

    Value Apply(Tok Op, Value A, Value B, bool Eval) {
        // One unsigned operand makes the operation unsigned: "-1 < 0u" compares the largest
        // uint64_t with 0 and gives 0. Sums, differences and products are done on the raw bits,
        // where wrapping is defined and the low 64 bits are the same for both types.
        const bool both = A.Unsigned || B.Unsigned;
        const uint64_t a = A.Bits;
        const uint64_t b = B.Bits;
        switch (Op) {
        case Tok::Star:
            return {a * b, both};
        case Tok::Slash:
        case Tok::Percent:
            if (b == 0) {
                // In an operand that is not evaluated, the 0 returned below merely stands in and
                // parsing goes on.
                if (Eval && !Failed())
                    FError = ExprError::DivisionByZero;
                return {0, both};
            }
            if (both)
                return {Op == Tok::Slash ? a / b : a % b, true};
            // The true quotient does not fit int64_t, and the signed division would be undefined
            // behaviour.
            if (A.Signed() == std::numeric_limits<int64_t>::min() && B.Signed() == -1)
                return {Op == Tok::Slash ? a : 0, false}; // wraps as the hardware does
            return {static_cast<uint64_t>(Op == Tok::Slash ? A.Signed() / B.Signed()
                                                           : A.Signed() % B.Signed()),
                    false};
        case Tok::Plus:
            return {a + b, both};
        case Tok::Minus:
            return {a - b, both};
        case Tok::LessLess:
        case Tok::GreaterGreater:
            return Shift(A, B, Op == Tok::LessLess);
        case Tok::Less:
            return Boolean(both ? a < b : A.Signed() < B.Signed());
        case Tok::Greater:
            return Boolean(both ? a > b : A.Signed() > B.Signed());
        case Tok::LessEq:
            return Boolean(both ? a <= b : A.Signed() <= B.Signed());
        case Tok::GreaterEq:
            return Boolean(both ? a >= b : A.Signed() >= B.Signed());
        case Tok::EqEq:
            return Boolean(a == b);
        case Tok::ExclaimEq:
            return Boolean(a != b);
        case Tok::Amp:
            return {a & b, both};
        case Tok::Caret:
            return {a ^ b, both};
        case Tok::Pipe:
            return {a | b, both};
        default:
            return Fail();
        }
    }

    // The result has the type of the left operand; a negative count shifts
    // the other way.
    static Value Shift(Value A, Value B, bool Left) {
        // A huge unsigned count would turn negative in Signed() and reverse the shift, so it is
        // capped first.
        int64_t count = B.Unsigned && B.Bits > 64 ? 64 : B.Signed();
        if (count < 0) {
            Left = !Left;
            // Capping before negating keeps the smallest int64_t from overflowing. "8 >> -1"
            // becomes a left shift by 1 and gives 16.
            count = count < -64 ? 64 : -count;
        }
        // C++ leaves shifts of 64 or more undefined on a 64-bit value, so these results are
        // written out: 0 here, and the sign fill for a negative signed value below.
        if (Left)
            return {count >= 64 ? 0 : A.Bits << count, A.Unsigned};
        if (A.Unsigned)
            return {count >= 64 ? 0 : A.Bits >> count, true};
        const int64_t s = A.Signed();
        return {static_cast<uint64_t>(count >= 64 ? (s < 0 ? -1 : 0) : s >> count), false};
    }

    Value Unary(bool Eval) {
        switch (Peek()) {
        case Tok::Plus:
            ++FPos;
            return Unary(Eval);
        case Tok::Minus: {
            ++FPos;
            const Value v = Unary(Eval);
            // Subtracting in uint64_t wraps, so the smallest int64_t negates to itself without
            // undefined behaviour, and -1u becomes the largest uint64_t.
            return {0 - v.Bits, v.Unsigned};
        }
        case Tok::Tilde: {
            ++FPos;
            const Value v = Unary(Eval);
            return {~v.Bits, v.Unsigned};
        }
        case Tok::Exclaim:
            ++FPos;
            return Boolean(!Unary(Eval).IsTrue());
        default:
            return Primary(Eval);
        }
    }

    Value Primary(bool Eval) {
        if (FPos == FEnd)
            return Fail();
        const Token& t = *FPos++;
        Value v;
        switch (t.Kind) {
        case Tok::Number:
            return ParseInteger(t.Text, v) ? v : Fail();
        case Tok::CharLit:
            return ParseCharacter(t.Text, v) ? v : Fail();
        case Tok::Identifier:
            if (FCPlusPlus && t.Ident->Operator != Tok::End)
                return Fail(); // an operator where a value belongs
            return Boolean(FCPlusPlus && t.Text == "true");
        case Tok::LParen:
            // Parentheses start again at the lowest level, so commas and conditionals are allowed
            // inside.
            v = Comma(Eval);
            return Failed() || Accept(Tok::RParen) ? v : Fail();
        default:
            return Fail();
        }
    }

    const Token* FPos;
    const Token* FEnd;
    bool FCPlusPlus;
    // Anything but None makes the methods return early, and Run then gives the value 0.
    ExprError FError = ExprError::None;
};

} // namespace

ExprResult EvaluateExpression(const Token* Begin, const Token* End, bool CPlusPlus) {
    return Evaluator(Begin, End, CPlusPlus).Run();
}

} // namespace stage::pp
