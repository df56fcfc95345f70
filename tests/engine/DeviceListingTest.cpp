/*
 * Runs DeviceListing::Parse over a table of recorder listings and compares each record's kind and
 * name, in order, with the expected pairs. It also checks that the recorded quote offsets point at
 * quote characters in the input. A separate test covers ParseFile: a missing file returns a
 * negated errno and no records, and a data file on disk parses into records with byte lengths.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/DeviceListing.h"

namespace {

using engine::DeviceKind;
using engine::DeviceListing;
using engine::DeviceRecord;

// result is what Parse returns: 0 once a DirectShow header is found, and -1 when there is none, as
// in NoHeaders.
struct ListingCase {
    const char* name;
    std::string text;
    int result;
    std::vector<std::pair<DeviceKind, std::string>> devices;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class DeviceListingTest : public testing::TestWithParam<ListingCase> {};

TEST_P(DeviceListingTest, Parses) {
    const ListingCase& c = GetParam();
    std::vector<DeviceRecord> list;
    EXPECT_EQ(DeviceListing::Parse(c.text, list), c.result);
    std::vector<std::pair<DeviceKind, std::string>> got;
    for (const auto& d : list) {
        got.emplace_back(d.kind, d.name);
        // The recorded quote positions enclose the name as printed.
        EXPECT_EQ(c.text[d.quoteBegin], '"');
        EXPECT_EQ(c.text[d.quoteEnd], '"');
    }
    EXPECT_EQ(got, c.devices);
}

// Short aliases that keep the table rows readable.
constexpr auto V = DeviceKind::Video;
constexpr auto A = DeviceKind::Audio;

// In AudioOnly and VideoOnly, quoted names starting with '@' are not listed, whether or not they
// sit on an Alternative name line. In UnclosedQuoteEndsTheScan, the unclosed quote pairs with the
// next line's opening quote, so the name takes in "\n " and "Next" is lost. In UnclosedLastQuote,
// a final quote with no partner adds nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceListingTest,
    testing::Values(
        ListingCase{
            .name = "ChineseAndRegisteredSign",
            .text = enginetest::Listing({"Integrated Camera"},
                                        {"麦克风 (Realtek High Definition Au",
                                         "麦克风阵列(英特尔® 智音技术)", "Intel® Smart Sound"}),
            .result = 0,
            .devices = {{V, "Integrated Camera"},
                        {A, "麦克风 (Realtek High Definition Au"},
                        {A, "麦克风阵列(英特尔® 智音技术)"},
                        {A, "Intel® Smart Sound"}}},
        ListingCase{.name = "TwoByteLetters",
                    .text = enginetest::Listing({"Caméra"}, {"Микрофон"}),
                    .result = 0,
                    .devices = {{V, "Caméra"}, {A, "Микрофон"}}},
        ListingCase{
            .name = "AudioOnly",
            .text = "[dshow @ 1] DirectShow audio devices\n[dshow @ 1]  \"Mic\"\n"
                    "[dshow @ 1]     Alternative name \"@device_cm_{1}\"\n[dshow @ 1]  \"Line\"\n",
            .result = 0,
            .devices = {{A, "Mic"}, {A, "Line"}}},
        ListingCase{.name = "VideoOnly",
                    .text = "DirectShow video devices\n \"Cam\"\n \"@alt\"\n",
                    .result = 0,
                    .devices = {{V, "Cam"}}},
        ListingCase{
            .name = "SpecialDevices",
            .text = enginetest::Listing({"screen-capture-recorder"}, {"virtual-audio-capturer"}),
            .result = 0,
            .devices = {{V, "screen-capture-recorder"}, {A, "virtual-audio-capturer"}}},
        ListingCase{.name = "NoHeaders",
                    .text = "ffmpeg: unknown input format 'dshow'\n\"x\"\n",
                    .result = -1,
                    .devices = {}},
        ListingCase{.name = "UnclosedQuoteEndsTheScan",
                    .text = "DirectShow audio devices\n \"Mic\"\n \"Broken name\n \"Next\"\n",
                    .result = 0,
                    .devices = {{A, "Mic"}, {A, "Broken name\n "}}},
        ListingCase{.name = "UnclosedLastQuote",
                    .text = "DirectShow audio devices\n \"Mic\"\n \"Broken\n",
                    .result = 0,
                    .devices = {{A, "Mic"}}},
        // A name printed in a legacy code page keeps its bytes as Latin-1 characters.
        ListingCase{.name = "InvalidUtf8",
                    .text = "DirectShow audio devices\n \"Mic\xB2\"\n",
                    .result = 0,
                    .devices = {{A, "Mic²"}}}),
    [](const testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

// The missing file must give -ENOENT and leave the list empty. The same list is then reused for
// the data file, whose third record is Mic.
TEST(DeviceListingFileTest, MissingFileGivesErrnoAndNoDevices) {
    std::vector<DeviceRecord> list;
    EXPECT_EQ(DeviceListing::ParseFile("/nonexistent/LogDevice.txt", list), -ENOENT);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(DeviceListing::ParseFile(std::string(CAPVANE_TEST_DATA) + "/special.txt", list), 0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].name, "Mic");
    // nameLength counts bytes of the name, so "Mic" gives 3.
    EXPECT_EQ(list[2].nameLength, 3u);
}

}  // namespace
