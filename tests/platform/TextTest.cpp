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

}  // namespace
