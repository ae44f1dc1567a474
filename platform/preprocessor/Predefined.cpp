/*
 * Keeps the starting macros in two static lists. Plain definitions sit in a constant table as
 * source text, which PredefinedMacros filters by language and returns in table order. Macros whose
 * value depends on where they are used have no text here, only a BuiltinKind that BuiltinMacros
 * pairs with each name. Values may name other macros, as __BYTE_ORDER__ does with
 * __ORDER_LITTLE_ENDIAN__, because a macro body is expanded at its use, not at its definition.
 */
#include "Predefined.h"

namespace stage::pp {

namespace {

// C and CPlusPlus rows exclude each other, so one translation unit gets either __STDC_VERSION__ or
// __cplusplus, not both.
enum class Language { Both, C, CPlusPlus };

// A row's text is what would follow #define, so a parameter list must touch the name. The
// __declspec(x) row is function-like for that reason: __declspec(dllexport) turns into
// __attribute__((dllexport)), while a blank before the parenthesis would make it object-like.
struct Predefined {
    // Views a string literal, so copies handed out by PredefinedMacros stay valid for the whole
    // program.
    std::string_view Definition;
    Language Only;
};

// The target is 32-bit Windows on x86. The mingw-w64 headers pick their GCC
// path from __GNUC__, __MINGW32__ and _X86_; the type and size macros are
// what they read besides.
constexpr Predefined Table[] = {
    {"__STDC__ 1", Language::Both},
    {"__STDC_HOSTED__ 1", Language::Both},
    {"__STDC_VERSION__ 199901L", Language::C},
    {"__cplusplus 199711L", Language::CPlusPlus},
    {"__STAGE_CC__ 0x0100", Language::Both},
    {"_WIN32 1", Language::Both},
    {"__WIN32__ 1", Language::Both},
    {"__FLAT__ 1", Language::Both},
    {"_M_IX86 300", Language::Both},
    {"__i386__ 1", Language::Both},
    {"__i386 1", Language::Both},
    {"_X86_ 1", Language::Both},
    {"__MINGW32__ 1", Language::Both},
    {"__MSVCRT__ 1", Language::Both},
    {"__GNUC__ 4", Language::Both},
    {"__GNUC_MINOR__ 8", Language::Both},
    {"__GNUC_PATCHLEVEL__ 0", Language::Both},
    {"_INTEGRAL_MAX_BITS 64", Language::Both},
    {"__CHAR_BIT__ 8", Language::Both},
    {"__SIZEOF_SHORT__ 2", Language::Both},
    {"__SIZEOF_INT__ 4", Language::Both},
    {"__SIZEOF_LONG__ 4", Language::Both},
    {"__SIZEOF_LONG_LONG__ 8", Language::Both},
    {"__SIZEOF_POINTER__ 4", Language::Both},
    {"__SIZEOF_SIZE_T__ 4", Language::Both},
    {"__SIZEOF_PTRDIFF_T__ 4", Language::Both},
    {"__SIZEOF_WCHAR_T__ 2", Language::Both},
    {"__SIZEOF_WINT_T__ 2", Language::Both},
    {"__SIZEOF_FLOAT__ 4", Language::Both},
    {"__SIZEOF_DOUBLE__ 8", Language::Both},
    {"__SIZEOF_LONG_DOUBLE__ 12", Language::Both},
    {"__SCHAR_MAX__ 0x7f", Language::Both},
    {"__SHRT_MAX__ 0x7fff", Language::Both},
    {"__INT_MAX__ 0x7fffffff", Language::Both},
    {"__LONG_MAX__ 0x7fffffffL", Language::Both},
    {"__LONG_LONG_MAX__ 0x7fffffffffffffffLL", Language::Both},
    {"__WCHAR_MAX__ 0xffff", Language::Both},
    {"__WCHAR_MIN__ 0", Language::Both},
    {"__SIZE_MAX__ 0xffffffffU", Language::Both},
    {"__PTRDIFF_MAX__ 0x7fffffff", Language::Both},
    {"__INTMAX_MAX__ 0x7fffffffffffffffLL", Language::Both},
    {"__UINTMAX_MAX__ 0xffffffffffffffffULL", Language::Both},
    {"__SIZE_TYPE__ unsigned int", Language::Both},
    {"__PTRDIFF_TYPE__ int", Language::Both},
    {"__WCHAR_TYPE__ short unsigned int", Language::Both},
    {"__WINT_TYPE__ short unsigned int", Language::Both},
    {"__INTMAX_TYPE__ long long int", Language::Both},
    {"__UINTMAX_TYPE__ long long unsigned int", Language::Both},
    {"__INTPTR_TYPE__ int", Language::Both},
    {"__UINTPTR_TYPE__ unsigned int", Language::Both},
    {"__CHAR16_TYPE__ short unsigned int", Language::Both},
    {"__CHAR32_TYPE__ unsigned int", Language::Both},
    {"__ORDER_LITTLE_ENDIAN__ 1234", Language::Both},
    {"__ORDER_BIG_ENDIAN__ 4321", Language::Both},
    {"__BYTE_ORDER__ __ORDER_LITTLE_ENDIAN__", Language::Both},
    {"__USER_LABEL_PREFIX__ _", Language::Both},
    {"__stdcall __attribute__((__stdcall__))", Language::Both},
    {"__cdecl __attribute__((__cdecl__))", Language::Both},
    {"__fastcall __attribute__((__fastcall__))", Language::Both},
    {"__thiscall __attribute__((__thiscall__))", Language::Both},
    {"_stdcall __attribute__((__stdcall__))", Language::Both},
    {"_cdecl __attribute__((__cdecl__))", Language::Both},
    {"_fastcall __attribute__((__fastcall__))", Language::Both},
    {"_thiscall __attribute__((__thiscall__))", Language::Both},
    {"__declspec(x) __attribute__((x))", Language::Both},
};

} // namespace

std::vector<std::string_view> PredefinedMacros(bool CPlusPlus) {
    std::vector<std::string_view> out;
    for (const Predefined& p : Table) {
        // Both has to be tested first: the second test alone would drop such rows in C++ mode. For
        // the others it compares two yes/no answers. With CPlusPlus false, a C row gives false ==
        // false and is kept, and a CPlusPlus row gives true == false and is skipped.
        if (p.Only == Language::Both || (p.Only == Language::CPlusPlus) == CPlusPlus)
            out.push_back(p.Definition);
    }
    return out;
}

// Several names may share one kind: the __has_builtin, __has_attribute and __has_feature family
// all map to HasFeature, so the kind alone does not tell which name was written. __has_include and
// __has_include_next keep separate kinds.
const std::vector<BuiltinMacro>& BuiltinMacros() {
    // Built on the first call and kept, so the returned reference stays usable between calls.
    static const std::vector<BuiltinMacro> builtins = {
        {"__FILE__", BuiltinKind::File},
        {"__LINE__", BuiltinKind::Line},
        {"__COUNTER__", BuiltinKind::Counter},
        {"__DATE__", BuiltinKind::Date},
        {"__TIME__", BuiltinKind::Time},
        {"_Pragma", BuiltinKind::PragmaOperator},
        {"__has_include", BuiltinKind::HasInclude},
        {"__has_include_next", BuiltinKind::HasIncludeNext},
        {"__has_builtin", BuiltinKind::HasFeature},
        {"__has_attribute", BuiltinKind::HasFeature},
        {"__has_cpp_attribute", BuiltinKind::HasFeature},
        {"__has_c_attribute", BuiltinKind::HasFeature},
        {"__has_declspec_attribute", BuiltinKind::HasFeature},
        {"__has_feature", BuiltinKind::HasFeature},
        {"__has_extension", BuiltinKind::HasFeature},
        {"__has_warning", BuiltinKind::HasFeature},
    };
    return builtins;
}

} // namespace stage::pp
