/*
 * Runs ParseCommand over a table of argument lists and compares the command it picks with the
 * expected one. The rows pin down that the first argument alone decides, that its letters match in
 * either case, and that anything else, even an empty list, leads to the help.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using ferrulereg::ParseCommand;
using ferrulereg::TCommand;

struct CommandRow {
    std::vector<std::string> Arguments;
    TCommand Expected;
};

// GoogleTest uses this to print the row of a failed test. The quotes make an empty argument or a
// trailing space visible, and the command appears as its number.
std::ostream& operator<<(std::ostream& Out, const CommandRow& Row) {
    for (const auto& argument : Row.Arguments)
        Out << '"' << argument << "\" ";
    return Out << "-> " << int(Row.Expected);
}

class ParseCommandTest : public testing::TestWithParam<CommandRow> {};

TEST_P(ParseCommandTest, LooksAtTheFirstArgumentOnly) {
    EXPECT_EQ(ParseCommand(GetParam().Arguments), GetParam().Expected);
}

// The last row gives its length, 9 characters of "/register" plus a zero and an x, because a plain
// literal would end at the zero. A comparison that stops at the zero would wrongly accept it.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseCommandTest,
    testing::Values(CommandRow{{"/register"}, TCommand::Register},
                    CommandRow{{"/REGISTER"}, TCommand::Register},
                    CommandRow{{"/ReGiStEr"}, TCommand::Register},
                    CommandRow{{"/unregister"}, TCommand::Unregister},
                    CommandRow{{"/UnRegister"}, TCommand::Unregister},
                    // Further arguments are ignored, whatever they say.
                    CommandRow{{"/register", "/unregister"}, TCommand::Register},
                    CommandRow{{"/unregister", "junk"}, TCommand::Unregister},
                    CommandRow{{"/foo", "/register"}, TCommand::ShowHelp},
                    CommandRow{{}, TCommand::ShowHelp}, CommandRow{{""}, TCommand::ShowHelp},
                    CommandRow{{"register"}, TCommand::ShowHelp},
                    CommandRow{{"-register"}, TCommand::ShowHelp},
                    CommandRow{{"/registe"}, TCommand::ShowHelp},
                    CommandRow{{"/register2"}, TCommand::ShowHelp},
                    CommandRow{{"/register "}, TCommand::ShowHelp},
                    // Only letters fold: setting bit 5 would turn 0x0F into '/'.
                    CommandRow{{"\x0Fregister"}, TCommand::ShowHelp},
                    CommandRow{{std::string("/register\0x", 11)}, TCommand::ShowHelp}));

} // namespace
