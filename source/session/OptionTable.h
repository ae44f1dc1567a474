// The options the session recognises: a table sorted by name, searched for the
// longest name that matches, so "-pchH=x" is "-pchH=" and not "-pchH".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TCompiler;
class TCompilerArgs;

enum class TOptionMatch { Exact, Prefix };
// How the value after the option name is prepared.
enum class TOptionValue {
    None,
    Unquoted,      // enclosing double quotes removed
    QuotesRemoved, // every double quote removed
};
enum class TOptionFate { Consumed, Kept };

struct TOptionUse {
    TCompiler& Session;
    TCompilerArgs& Args;
    // The argument, "/" read as "-".
    const std::string& Arg;
    std::string Value;
    // Position in the top-level argument list.
    int Index;
};

struct TOptionRow {
    const char* Name;
    TOptionMatch Match;
    TOptionValue ValueForm;
    TOptionFate Fate;
    void (*Apply)(TOptionUse& Use);
};

const std::vector<TOptionRow>& OptionTable();
// The row that decides for Arg, or null when the option is the compiler's.
const TOptionRow* FindOption(const std::string& Arg);
// The value of Arg for Row, prepared as the row says.
std::string OptionValue(const TOptionRow& Row, const std::string& Arg);

// The number of -parallel=N: a positive decimal number; 0 for anything else.
int ParseWorkerCount(const std::string& Text);
// A handle given as a decimal 32-bit number (-statuspipe=,
// FERRULECC_STATUSPIPE); 0 when the text is none.
uint32_t ParseHandleNumber(const std::string& Text);
