#include <gtest/gtest.h>

#include <clocale>

#include "MediaTools.h"
#include "platform/Text.h"

namespace {

TEST(TextTest, ConvertsBothWays) {
    const std::string samples[] = {"", "ABC", "麦克风阵列(英特尔® 智音技术)", "Микрофон",
                                   "emoji \xF0\x9F\x8E\xA5"};
    for (const auto& s : samples) {
        EXPECT_EQ(platform::WideToUtf8(platform::Utf8ToWide(s)), s);
        EXPECT_TRUE(platform::IsValidUtf8(s));
    }
    EXPECT_EQ(platform::Utf8ToWide("麦克风").size(), 3u);
}

TEST(TextTest, ReplacesInvalidSequences) {
    // A lone continuation byte, a truncated sequence, an overlong slash and a surrogate.
    EXPECT_EQ(platform::Utf8ToWide("a\x80z"), L"a\uFFFDz");
    EXPECT_EQ(platform::Utf8ToWide("a\xE9\xBA"), L"a\uFFFD\uFFFD");
    EXPECT_EQ(platform::Utf8ToWide("\xC0\xAF"), L"\uFFFD\uFFFD");
    EXPECT_EQ(platform::Utf8ToWide("\xED\xA0\x80").front(), L'\uFFFD');
    EXPECT_FALSE(platform::IsValidUtf8("\xC2"));
    EXPECT_EQ(platform::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextTest, Utf8PrefixNeverCutsACharacter) {
    // "录屏" is two three-byte characters.
    struct Case {
        const char* text;
        size_t max;
        const char* prefix;
    } cases[] = {{"录屏", 6, "录屏"}, {"录屏", 5, "录"}, {"录屏", 3, "录"}, {"录屏", 2, ""},
                 {"a录", 3, "a"},     {"abc", 2, "ab"},  {"", 4, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(platform::Utf8Prefix(c.text, c.max), c.prefix) << c.text << " " << c.max;
}

// Numbers for other programs keep their "." in a locale that writes ",".
TEST(TextTest, FixedDecimalsIgnoreTheLocale) {
    ASSERT_TRUE(testtools::UseCommaLocale());
    EXPECT_EQ(platform::FixedDecimals(1.5, 6), "1.500000");
    EXPECT_EQ(platform::FixedDecimals(2.25, 2), "2.25");
    EXPECT_EQ(platform::FixedDecimals(1e300, 6), "");
    std::setlocale(LC_NUMERIC, "C");
}

// Old task files hold GBK; GB18030 reads them unchanged and writes every Unicode character.
TEST(TextTest, Gb18030BothWaysAndCutsOnlyBetweenCharacters) {
    const std::string gbk =
        "\xD6\xD0\xCE\xC4"  // 中文, two bytes each in GBK
        "ab";
    EXPECT_EQ(platform::Gb18030ToUtf8(gbk), "中文ab");
    EXPECT_EQ(platform::Utf8ToGb18030("中文ab"), gbk);
    const std::string four = "\x95\x32\x82\x36";  // U+20000, four bytes in GB18030
    EXPECT_EQ(platform::Utf8ToGb18030("\xF0\xA0\x80\x80"), four);
    EXPECT_EQ(platform::Gb18030ToUtf8(four), "\xF0\xA0\x80\x80");
    // A limit inside a character stops before it.
    const struct {
        const char* utf8;
        size_t limit;
        std::string expected;
    } cuts[] = {{"中文", 3, "\xD6\xD0"},
                {"中文", 4, gbk.substr(0, 4)},
                {"a\xF0\xA0\x80\x80", 4, "a"},
                {"a\xF0\xA0\x80\x80", 5, "a" + four},
                {"", 0, ""},
                {"abc", 0, ""}};
    for (const auto& c : cuts) EXPECT_EQ(platform::Utf8ToGb18030(c.utf8, c.limit), c.expected);
    // Damage on either side: one replacement per bad byte, the rest kept.
    EXPECT_EQ(platform::Utf8ToGb18030("a\xFFz"), "a?z");
    EXPECT_EQ(platform::Gb18030ToUtf8("a\xFFz"), "a\xEF\xBF\xBDz");
    EXPECT_EQ(platform::Gb18030ToUtf8("a\xD6"), "a\xEF\xBF\xBD");  // cut at the end
}

}  // namespace
