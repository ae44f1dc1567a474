/*
 * Checks how Reporter turns diagnostics into calls on the host, which FakeHost records as texts in
 * call order. The fixture's reporter has src\a.cpp as its source and UTF-8 as its target. Tests
 * compare the whole event list where order and repetition matter, and only the last event where
 * just the text does.
 */
#include "Reporter.h"
#include "FakeHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace stage;
using namespace stage::test;
using testing::ElementsAre;

namespace {

class ReporterTest : public testing::Test {
protected:
    FakeHost Host;
    Reporter Messages{Host, "src\\a.cpp", TextEncoding::Utf8};
};

TEST_F(ReporterTest, IntroducesTheMessagesOfASourceOnce) {
    Messages.Report(MessageKind::Warning, "W8017", "Redefinition of 'X'", "src\\a.cpp", 3);
    Messages.Report(MessageKind::Error, "E2209", "Unable to open include file 'x.h'", "src\\a.cpp",
                    4);
    // The context event precedes the first message only. The numeric field is the identifier
    // without its letter, so W8017 gives 8017, while the text keeps the identifier whole.
    EXPECT_THAT(Host.Events,
                ElementsAre("context 4 src\\a.cpp 0 0 ",
                            "message 1 8017 src\\a.cpp 3 W8017 Redefinition of 'X'",
                            "message 2 2209 src\\a.cpp 4 E2209 Unable to open include file 'x.h'"));
    EXPECT_TRUE(Messages.Failed());
}

TEST_F(ReporterTest, AMessageWithoutFileNeedsNoIntroduction) {
    Messages.Report(Messages::BadOption, "-zz");
    EXPECT_THAT(Host.Events,
                ElementsAre("message 2 2075  0 E2075 Incorrect command line option: -zz"));
}

TEST_F(ReporterTest, FollowsAHeaderDiagnosticWithItsIncludeChain) {
    Messages.Report(MessageKind::Warning, "W8000", "look", "inc\\b.h", 2,
                    {{"inc\\a.h", 5}, {"src\\a.cpp", 1}});
    EXPECT_THAT(Host.Events,
                ElementsAre("context 4 src\\a.cpp 0 0 ", "message 1 8000 inc\\b.h 2 W8000 look",
                            "context 4 inc\\a.h 5 1 #include inc\\b.h",
                            "context 4 src\\a.cpp 1 2 #include inc\\a.h"));
    EXPECT_FALSE(Messages.Failed());
}

TEST_F(ReporterTest, LocatedLinesCarryNoIdentifier) {
    Messages.Report(MessageKind::Located, "", "hello", "src\\a.cpp", 7);
    EXPECT_EQ(Host.Events.back(), "message 4 0 src\\a.cpp 7 hello");
}

TEST_F(ReporterTest, TextsComeInTheBackEndsEncoding) {
    Reporter ansi(Host, "a.c", TextEncoding::Ansi);
    ansi.Report(MessageKind::Fatal, "F1003", "Error directive: \xC3\xA4", "a.c", 1);
    EXPECT_EQ(Host.Events.back(), "message 3 1003 a.c 1 F1003 Error directive: \xE4");
    // The same host now gets the reverse conversion: the single byte E4 is not valid UTF-8, so it
    // is read as ANSI and becomes C3 A4.
    Messages.Report(MessageKind::Fatal, "F1003", "Error directive: \xE4", "a.c", 1);
    EXPECT_EQ(Host.Events.back(), "message 3 1003 a.c 1 F1003 Error directive: \xC3\xA4");
}

TEST_F(ReporterTest, SilencedReporterStillCountsErrors) {
    Messages.Silence();
    Messages.Report(MessageKind::Error, "E2901", "x", "a.c", 1);
    EXPECT_TRUE(Host.Events.empty());
    EXPECT_TRUE(Messages.Failed());
}

} // namespace
