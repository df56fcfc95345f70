/*
 * Table tests for splitting a command line by Windows rules, and for quoting arguments so that
 * splitting gives each one back unchanged.
 */
#include <gtest/gtest.h>

#include "platform/CommandLine.h"

namespace {

using Args = std::vector<std::string>;

// One row: a raw command line and the arguments it must split into.
struct SplitCase {
    const char* line;
    Args args;
};

// Prints only the raw line when gtest names a failing row.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.line; }

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsByWindowsRules) {
    EXPECT_EQ(platform::SplitCommandLine(GetParam().line), GetParam().args) << GetParam().line;
}

// Lines of only whitespace give no arguments; spaces and tabs separate arguments outside quotes
// and are kept inside them.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTest,
    testing::Values(
        SplitCase{"", {}}, SplitCase{"   \t ", {}},
        SplitCase{"-y -f x11grab", {"-y", "-f", "x11grab"}}, SplitCase{"  a\t\tb  ", {"a", "b"}},
        SplitCase{R"("C:\Videos\a b.mp4")", {R"(C:\Videos\a b.mp4)"}},
        SplitCase{R"(audio="麦克风 (Realtek High Definition Au")",
                  {"audio=麦克风 (Realtek High Definition Au"}},
        SplitCase{R"(-i \\.\pipe\Mypipe)", {"-i", R"(\\.\pipe\Mypipe)"}},
        // Backslashes count only before a quote.
        SplitCase{R"(a\\b)", {R"(a\\b)"}}, SplitCase{R"(a\"b)", {R"(a"b)"}},
        SplitCase{R"(a\\"b c")", {R"(a\b c)"}}, SplitCase{R"(a\\\"b)", {R"(a\"b)"}},
        SplitCase{R"("a\\" b)", {R"(a\)", "b"}},
        // Doubled quotes inside quotes are one literal quote; empty quotes are an argument.
        SplitCase{R"("a""b" c)", {R"(a"b)", "c"}}, SplitCase{R"("" x)", {"", "x"}},
        SplitCase{R"(x "")", {"x", ""}},
        // An unclosed quote runs to the end.
        SplitCase{R"(-i "a b)", {"-i", "a b"}},
        SplitCase{R"(-filter_complex "[0:v][1:v]overlay=0:0[vout]" -map "[vout]")",
                  {"-filter_complex", "[0:v][1:v]overlay=0:0[vout]", "-map", "[vout]"}}));

// Each sample, whether quoted always or only when needed, must split back into exactly itself; the
// samples include an empty string, trailing backslashes and an embedded quote followed by option
// text.
TEST(QuoteArgumentTest, RoundTripsThroughSplit) {
    const Args samples = {"",          "plain",        "two words",     R"(C:\dir\)",
                          R"(a"b)",    R"(a\"b)",      R"(\\server\x)", R"(end\\)",
                          "tab\there", R"(" -i evil)", "quote\"",       "麦克风 ®"};
    for (const auto& s : samples) {
        const auto quoted = platform::QuoteArgument(s);
        EXPECT_EQ(platform::SplitCommandLine(quoted), Args{s}) << quoted;
        const auto maybe = platform::QuoteArgumentIfNeeded(s);
        EXPECT_EQ(platform::SplitCommandLine(maybe), Args{s}) << maybe;
    }
    EXPECT_EQ(platform::JoinCommandLine(samples).size() > 0, true);
    // Joining the whole list and splitting it again must give back every sample in order.
    EXPECT_EQ(platform::SplitCommandLine(platform::JoinCommandLine(samples)), samples);
}

// QuoteArgument wraps even a path with no space, while QuoteArgumentIfNeeded leaves a backslash
// path alone and quotes one containing a space.
TEST(QuoteArgumentTest, LeavesOrdinaryTextAlone) {
    EXPECT_EQ(platform::QuoteArgument(R"(C:\Videos\a.mp4)"), R"("C:\Videos\a.mp4")");
    EXPECT_EQ(platform::QuoteArgumentIfNeeded(R"(C:\logo.png)"), R"(C:\logo.png)");
    EXPECT_EQ(platform::QuoteArgumentIfNeeded("/tmp/my logo.png"), R"("/tmp/my logo.png")");
}

}  // namespace
