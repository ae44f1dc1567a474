/*
 * Maps each message identifier to its code, kind and text, and puts the argument into the text.
 * Describe is a plain array access, so the table must follow the order of DiagId, which is checked
 * at compile time. Engine::ReportAt takes the code and kind from Describe and the finished text
 * from FormatDiag.
 */
#include "Diagnostics.h"

#include <iterator>

namespace stage::pp {

namespace {

// The kind steers the run: Engine::ReportAt counts Error and Fatal entries as errors, and Fatal
// also ends the run. A text may hold one %s at most, since FormatDiag replaces just the first.
constexpr DiagInfo Table[] = {
    {DiagId::SourceNotFound, "F1002", PpKind::Fatal, "Unable to open source file '%s'"},
    {DiagId::IncludeNotFound, "E2209", PpKind::Error, "Unable to open include file '%s'"},
    {DiagId::IncludeTooDeep, "F1005", PpKind::Fatal, "Include files nested too deep"},
    {DiagId::ErrorDirective, "E2401", PpKind::Error, "%s"},
    {DiagId::WarningDirective, "W8101", PpKind::Warning, "%s"},
    {DiagId::PragmaMessage, "", PpKind::Located, "%s"},
    {DiagId::MacroRedefined, "W8102", PpKind::Warning, "Macro '%s' redefined differently"},
    {DiagId::InvalidPaste, "W8103", PpKind::Warning,
     "Pasting gives '%s', which is not a single token"},
    {DiagId::UnterminatedConditional, "E2402", PpKind::Error, "'#%s' without '#endif'"},
    {DiagId::ElseAfterElse, "E2403", PpKind::Error, "'#else' after '#else'"},
    {DiagId::ElifAfterElse, "E2404", PpKind::Error, "'#elif' after '#else'"},
    {DiagId::ElseWithoutIf, "E2405", PpKind::Error, "'#else' without '#if'"},
    {DiagId::ElifWithoutIf, "E2406", PpKind::Error, "'#elif' without '#if'"},
    {DiagId::EndifWithoutIf, "E2407", PpKind::Error, "'#endif' without '#if'"},
    {DiagId::InvalidExpression, "E2408", PpKind::Error, "Invalid expression in '#%s'"},
    {DiagId::DivisionByZero, "E2409", PpKind::Error, "Division by zero in '#%s'"},
    {DiagId::UnterminatedComment, "E2410", PpKind::Error, "Unterminated comment"},
    {DiagId::UnterminatedMacroCall, "E2411", PpKind::Error, "Unterminated call of macro '%s'"},
    {DiagId::WrongArgumentCount, "E2412", PpKind::Error,
     "Wrong number of arguments in call of macro '%s'"},
    {DiagId::MissingMacroName, "E2413", PpKind::Error, "Macro name missing after '#%s'"},
    {DiagId::BadMacroName, "E2414", PpKind::Error, "Invalid macro name '%s'"},
    {DiagId::BadMacroParameters, "E2415", PpKind::Error, "Invalid parameter list of macro '%s'"},
    {DiagId::HashWithoutParameter, "E2416", PpKind::Error,
     "'#' not followed by a parameter in macro '%s'"},
    {DiagId::PasteAtEdge, "E2417", PpKind::Error, "'##' at either end of macro '%s'"},
    {DiagId::BadIncludeName, "E2418", PpKind::Error, "Bad file name in '#%s'"},
    {DiagId::BadLineDirective, "E2419", PpKind::Error, "Invalid '#line' directive"},
    {DiagId::UnknownDirective, "E2420", PpKind::Error, "Unknown preprocessor directive '#%s'"},
    {DiagId::BadPragmaOperator, "E2421", PpKind::Error,
     "'_Pragma' needs a string literal in parentheses"},
    {DiagId::IllegalCharacter, "E2422", PpKind::Error, "Illegal character (0x%s) in the source"},
};

// Describe indexes the table by the enumeration.
constexpr bool InEnumOrder() {
    for (size_t i = 0; i < std::size(Table); ++i) {
        if (Table[i].Id != static_cast<DiagId>(i))
            return false;
    }
    // The loop alone would accept a table that lacks its last entries, so the size is compared
    // with the last enumerator too.
    return std::size(Table) == static_cast<size_t>(DiagId::IllegalCharacter) + 1;
}
static_assert(InEnumOrder());

} // namespace

const DiagInfo& Describe(DiagId Id) {
    // There is no range check; Id must be one of the enumerators.
    return Table[static_cast<size_t>(Id)];
}

std::string FormatDiag(DiagId Id, std::string_view Arg) {
    const std::string_view format = Describe(Id).Text;
    std::string text;
    const size_t at = format.find("%s");
    // A text without a placeholder drops the argument; callers pass an empty one for these.
    if (at == std::string_view::npos)
        return std::string(format);
    text.reserve(format.size() + Arg.size());
    // The argument is spliced in rather than printed through a format function, so a percent sign
    // in it is copied as it stands. With "undef", "Macro name missing after '#%s'" becomes "Macro
    // name missing after '#undef'"; at + 2 steps over the placeholder.
    text.append(format.substr(0, at)).append(Arg).append(format.substr(at + 2));
    return text;
}

} // namespace stage::pp
