/*
 * Checks text helpers: dot insertion, two kinds of splitting, regex validators that must match the
 * whole input, conversion between wide text, UTF-8 and the system code page, and the hardware
 * address and platform queries. Validators refuse any input longer than
 * RegexMatch::kMaxInputLength before matching, and the Split overloads differ in how they treat
 * empty pieces. Parameterized suites pair each input with its expected result.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "Tessel/RegexMatch.h"
#include "Tessel/SystemInfo.h"
#include "Tessel/TextUtils.h"
#include "Tessel/Utf8.h"
#include "TestEnvironment.h"

namespace {

// A dot goes between each pair of neighbouring characters, so one character or an empty string
// gets none.
TEST(InsertDotToInterval, SeparatesEveryCharacter) {
    EXPECT_EQ(InsertDotToInterval(L"1112"), L"1.1.1.2");
    EXPECT_EQ(InsertDotToInterval(L"25"), L"2.5");
    EXPECT_EQ(InsertDotToInterval(L"7"), L"7");
    EXPECT_EQ(InsertDotToInterval(L""), L"");
}

// byChar keeps empty pieces between and before delimiters, but a trailing delimiter adds no empty
// piece, so "," gives one empty piece. byDelimiters keeps only maximal runs of non-delimiter
// characters.
struct SplitCase {
    std::wstring text;
    std::vector<std::wstring> byChar;      // delimiter ','
    std::list<std::wstring> byDelimiters;  // delimiters ", "
};
class SplitText : public testing::TestWithParam<SplitCase> {};

// The char overload appends to the vector it is given and returns that same vector, so "kept"
// stays in front and is erased before comparing. The list overload splits on any of ',' and ' '.
TEST_P(SplitText, LikeLineReadingOrAsMaximalRuns) {
    std::vector<std::wstring> pieces{L"kept"};
    EXPECT_EQ(&Split(GetParam().text, ',', pieces), &pieces);
    pieces.erase(pieces.begin());
    EXPECT_EQ(pieces, GetParam().byChar);
    std::list<std::wstring> runs;
    Split(GetParam().text, runs, L", ");
    EXPECT_EQ(runs, GetParam().byDelimiters);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitText,
                         testing::Values(SplitCase{L"a,,b", {L"a", L"", L"b"}, {L"a", L"b"}},
                                         SplitCase{L"a,b,", {L"a", L"b"}, {L"a", L"b"}},
                                         SplitCase{L",a", {L"", L"a"}, {L"a"}},
                                         SplitCase{L"", {}, {}},
                                         SplitCase{L"a b, c", {L"a b", L" c"}, {L"a", L"b", L"c"}},
                                         SplitCase{L",", {L""}, {}}));

struct RegexCase {
    bool (*check)(const std::wstring&);
    std::wstring text;
    bool match;
};
class Validators : public testing::TestWithParam<RegexCase> {};
TEST_P(Validators, MatchTheWholeInput) {
    // The input is streamed on failure so a failing case shows which text it was.
    EXPECT_EQ(GetParam().check(GetParam().text), GetParam().match) << GetParam().text;
}

// Leading or trailing blanks make an email fail, so each pattern must cover the whole input.
// Mobile numbers fail at 10 or 12 digits, and a positive integer or qq number may not start with
// 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Validators,
    testing::Values(
        RegexCase{.check = &RegexMatch::MobilePhone, .text = L"13812345678", .match = true},
        RegexCase{.check = &RegexMatch::MobilePhone, .text = L"19912345678", .match = true},
        RegexCase{.check = &RegexMatch::MobilePhone, .text = L"12812345678", .match = false},
        RegexCase{.check = &RegexMatch::MobilePhone, .text = L"138123456789", .match = false},
        RegexCase{.check = &RegexMatch::MobilePhone, .text = L"1381234567", .match = false},
        RegexCase{.check = &RegexMatch::Email, .text = L"user.name@example.com", .match = true},
        RegexCase{.check = &RegexMatch::Email, .text = L"a_b@mail.example.cn", .match = true},
        RegexCase{.check = &RegexMatch::Email, .text = L" user@example.com", .match = false},
        RegexCase{.check = &RegexMatch::Email, .text = L"user@example.com ", .match = false},
        RegexCase{.check = &RegexMatch::Email, .text = L"user@example", .match = false},
        RegexCase{.check = &RegexMatch::DeskPhone, .text = L"010-12345678", .match = true},
        RegexCase{.check = &RegexMatch::DeskPhone, .text = L"1234567", .match = true},
        RegexCase{.check = &RegexMatch::DeskPhone, .text = L"12-1234567", .match = false},
        RegexCase{.check = &RegexMatch::Phone, .text = L"0755-1234567", .match = true},
        RegexCase{.check = &RegexMatch::Phone, .text = L"13912345678", .match = true},
        RegexCase{.check = &RegexMatch::IDCardNO, .text = L"11010519491231002X", .match = true},
        RegexCase{.check = &RegexMatch::IDCardNO, .text = L"123456", .match = false},
        RegexCase{.check = &RegexMatch::IPAddress, .text = L"192.168.1.254", .match = true},
        RegexCase{.check = &RegexMatch::IPAddress, .text = L"256.1.1.1", .match = false},
        RegexCase{.check = &RegexMatch::FloatNum, .text = L"12.5", .match = true},
        RegexCase{.check = &RegexMatch::FloatNum, .text = L"0.05", .match = true},
        RegexCase{.check = &RegexMatch::FloatNum, .text = L"abc", .match = false},
        RegexCase{.check = &RegexMatch::PositiveInt, .text = L"42", .match = true},
        RegexCase{.check = &RegexMatch::PositiveInt, .text = L"042", .match = false},
        RegexCase{.check = &RegexMatch::Number, .text = L"12.3", .match = true},
        RegexCase{.check = &RegexMatch::Number, .text = L"12.", .match = true},
        RegexCase{.check = &RegexMatch::Number, .text = L"x1", .match = false},
        RegexCase{.check = &RegexMatch::qq, .text = L"12345", .match = true},
        RegexCase{.check = &RegexMatch::qq, .text = L"01234", .match = false},
        RegexCase{.check = &RegexMatch::qq, .text = L"1234", .match = false}));

// "@example.com" is 12 characters, so 242 + 12 = 254 = kMaxInputLength is the longest accepted
// input, and one more character is refused. The 2,000,000-character inputs must return false
// without running the matcher.
TEST(RegexMatch, ALongPastedTextIsRefusedWithoutMatching) {
    // Far beyond what the matcher's recursion survives on a thread's stack.
    const std::wstring pasted(2'000'000, L'a');
    EXPECT_FALSE(RegexMatch::Email(pasted + L"@example.com"));
    EXPECT_FALSE(RegexMatch::Match(pasted, L"(a+)+"));
    EXPECT_FALSE(RegexMatch::qq(std::wstring(100000, L'1')));
    // The longest address there is still matches.
    const std::wstring longest = std::wstring(242, L'u') + L"@example.com";
    ASSERT_EQ(longest.size(), RegexMatch::kMaxInputLength);
    EXPECT_TRUE(RegexMatch::Email(longest));
    EXPECT_FALSE(RegexMatch::Email(L"u" + longest));
}

// Number with a count needs exactly that many digits, here 6. A pattern that does not compile
// gives false, not an exception that would fail the test.
TEST(RegexMatch, DigitsCountAndBadPatterns) {
    EXPECT_TRUE(RegexMatch::Number(L"123456", 6));
    EXPECT_FALSE(RegexMatch::Number(L"12345", 6));
    EXPECT_FALSE(RegexMatch::Number(L"1234567", 6));
    EXPECT_TRUE(RegexMatch::Match(L"abc", L"a.c"));
    EXPECT_FALSE(RegexMatch::Match(L"abc", L"(unclosed"));
}

// Here the system code page behaves as UTF-8, since the Ansi conversions give the same bytes as
// the UTF-8 ones. The explicit length 3 keeps the embedded zero. The second constructor argument
// true takes bytes as UTF-8 unchanged, so an invalid 0xFF is only replaced by U+FFFD when decoding
// from the code page.
TEST(Utf8, ConvertsBetweenWideAndUtf8) {
    const std::wstring wide = L"录屏 ok";
    const std::string utf8 = "\xE5\xBD\x95\xE5\xB1\x8F ok";
    EXPECT_EQ(Utf8::Utf16ToUtf8(wide), utf8);
    EXPECT_EQ(Utf8(wide).Data(), utf8);
    EXPECT_EQ(Utf8(utf8, true).ToUtf16String(), wide);
    EXPECT_EQ(Utf8::AnsiToUtf16(utf8), wide);
    EXPECT_EQ(Utf8::Utf16ToAnsi(wide), utf8);
    EXPECT_EQ(Utf8(utf8).ToAnsiString(), utf8);
    EXPECT_EQ(Utf8::Utf16ToUtf8(L""), "");
    EXPECT_EQ(Utf8::AnsiToUtf16(""), L"");
    // Embedded zeros are kept.
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(Utf8(withZero.data(), 3).ToUtf16String(), std::wstring(L"a\0b", 3));
    // Invalid bytes in the system code page become U+FFFD; UTF-8 taken as is stays as is.
    EXPECT_EQ(Utf8(std::string("a\xFF")).ToUtf16String(), L"a\uFFFD");
    EXPECT_EQ(Utf8(std::string("a\xFF"), true).Data(), "a\xFF");
    Utf8 assigned;
    assigned = std::wstring(L"x");
    EXPECT_EQ(assigned.Data(), "x");
}

// 17 characters are six uppercase hex pairs joined by five dashes, with a dash wherever i % 3 ==
// 2. Each address from /sys/class/net is uppercased with ':' turned into '-', and rfind(mac, 0) ==
// 0 checks it starts with mac, since the file ends in a newline.
TEST(SystemInfo, MacIsTheFirstRealHardwareAddress) {
    const std::string mac = GetMac();
    if (mac.empty()) GTEST_SKIP() << "no network interface with a hardware address";
    ASSERT_EQ(mac.size(), 17u) << mac;
    for (size_t i = 0; i < mac.size(); ++i) {
        if (i % 3 == 2)
            EXPECT_EQ(mac[i], '-');
        else
            EXPECT_TRUE((mac[i] >= '0' && mac[i] <= '9') || (mac[i] >= 'A' && mac[i] <= 'F'));
    }
    EXPECT_NE(mac, "00-00-00-00-00-00");
    // It is one of the addresses the kernel lists for the interfaces.
    bool listed = false;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
        std::string address = testenv::ReadFile(entry.path().string() + "/address");
        for (char& c : address) c = c == ':' ? '-' : static_cast<char>(std::toupper(c));
        if (address.rfind(mac, 0) == 0) listed = true;
    }
    EXPECT_TRUE(listed);
}

// Only 64-bit builds check that Is64BitSystem returns false. ChangeWndMessageFilterOk must give 1
// on every build.
TEST(SystemInfo, A64BitBuildIsNotEmulated) {
    if (sizeof(void*) == 8) {
        EXPECT_FALSE(Is64BitSystem());
    }
    EXPECT_EQ(ChangeWndMessageFilterOk(1231, 1), 1);
}

}  // namespace
