/*
 * Assembles the help screen as one string: the usage lines, the options this program handles
 * itself, then those from OptionTable, so an option added to that table shows up here without
 * further work.
 */
#include "Help.h"

#include "Options.h"

namespace stage {
namespace {

struct OwnOption {
    const char* Name;
    const char* Help;
};

// What this program handles itself, beside the compiler's options.
constexpr OwnOption OwnOptions[] = {
    {"-h, -?", "Show this help; other arguments are ignored"},
    {"@<file>", "Read further arguments from a response file"},
};

constexpr size_t NameColumn = 14;

void AddLine(std::string& Text, const std::string& Name, const char* Help) {
    std::string name = "  " + Name;
    name.resize(std::max(name.size() + 1, NameColumn), ' ');
    Text += name + Help + "\n";
}

} // namespace

std::string Bcc32HelpText() {
    std::string text = "Usage: bcc32 [options] file[s]\n"
                       "Sources ending in .cpp, .cxx or .cc are C++, all others C (see -P).\n"
                       "Options:\n";
    for (const auto& option : OwnOptions)
        AddLine(text, option.Name, option.Help);
    for (const auto& option : OptionTable())
        AddLine(text, option.Name, option.Help);
    return text;
}

} // namespace stage
