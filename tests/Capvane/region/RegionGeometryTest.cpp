// The arithmetic of region recording: the device pixels a frame records, and the scheduled
// region text.

#include <gtest/gtest.h>

#include "region/RegionGeometry.h"

namespace {

const DeviceRect kScreen{0, 0, 1920, 1080};

TEST(RegionGeometryTest, DevicePixelsAreThoseWhollyInsideTheLogicalRectangle) {
    const struct {
        LogicalRect logical;
        double scale;
        DeviceRect device;
    } cases[] = {
        {{100, 100, 401, 301}, 1.5, {150, 150, 601, 451}},
        {{100, 100, 401, 301}, 1.0, {100, 100, 401, 301}},  // no half-pixel loss at scale 1
        {{10.5, 20.25, 100, 50}, 1.0, {11, 21, 99, 49}},
        {{1, 1, 3, 3}, 1.25, {2, 2, 3, 3}},
        // Device edges divided by the scale and multiplied back land on the same pixels.
        {{301 / 1.5, 201 / 1.5, 399 / 1.5, 299 / 1.5}, 1.5, {301, 201, 399, 299}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DevicePixelsInside(c.logical, c.scale), c.device)
            << c.logical.x << "," << c.logical.y << " at " << c.scale;
}

TEST(RegionGeometryTest, CaptureIsShiftedClippedAndEven) {
    const struct {
        const char* what;
        LogicalRect logical;
        double scale;
        int offX, offY;
        DeviceRect capture;
    } cases[] = {
        {"the example at 1.5", {100, 100, 401, 301}, 1.5, 0, 0, {150, 150, 600, 450}},
        {"odd at scale 1", {300, 200, 301, 201}, 1.0, 0, 0, {300, 200, 300, 200}},
        {"RNOFFX -8", {300, 200, 300, 200}, 1.0, -8, 0, {292, 200, 300, 200}},
        {"RNOFFY 3", {300, 200, 300, 200}, 1.0, 0, 3, {300, 203, 300, 200}},
        {"half off the right", {1800, 100, 300, 200}, 1.0, 0, 0, {1800, 100, 120, 200}},
        {"shifted off the left", {4, 0, 100, 100}, 1.0, -8, 0, {0, 0, 96, 100}},
        {"off the bottom, odd rest", {0, 1000, 100, 100}, 1.0, 0, -1, {0, 999, 100, 80}},
        {"nothing dragged", {500, 500, 0, 0}, 1.0, 0, 0, {}},
        {"one pixel", {500, 500, 1, 1}, 1.0, 0, 0, {}},
        {"off the screen", {2000, 100, 100, 100}, 1.0, 0, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureRectangle(c.logical, c.scale, c.offX, c.offY, kScreen), c.capture)
            << c.what;
}

TEST(RegionGeometryTest, FrameRingIsFiveLogicalPixels) {
    EXPECT_EQ(FrameRingWidth(1.0), 5);
    EXPECT_EQ(FrameRingWidth(1.5), 8);
    EXPECT_EQ(FrameRingWidth(2.0), 10);
    const DeviceRect selection{300, 200, 601, 401};
    EXPECT_EQ(FrameAround(selection, 5), (DeviceRect{295, 195, 611, 411}));
    EXPECT_EQ(InsideFrame(FrameAround(selection, 8), 8), selection);
}

TEST(RegionGeometryTest, ScheduledRegionTextStandsForTheSelection) {
    // The text is the selection grown by 10 (at scale 1 the frame window grown by 5), and back.
    const DeviceRect selection{300, 200, 640, 360};
    const std::string text = ScheduledRegionText(selection);
    EXPECT_EQ(text, "290,190,950,570");
    EXPECT_EQ(ParseScheduledRegion(text), selection);
    EXPECT_EQ(ParseScheduledRegion(" -20 , 0,100 ,60"), (DeviceRect{-10, 10, 100, 40}));
    // The largest text an int holds still reads, and reads back the same.
    const auto widest = ParseScheduledRegion("-1073741824,0,1073741823,100");
    ASSERT_TRUE(widest);
    EXPECT_EQ(*widest, (DeviceRect{-1073741814, 10, 2147483627, 80}));
    EXPECT_EQ(ParseScheduledRegion(ScheduledRegionText(*widest)), widest);
    for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "a,b,c,d", "10,10,300,300x", "1.5,2,300,300",
                            "10;10;300;300", "0,0,20,20", "300,300,10,10", ",,,",
                            // wider or taller than an int holds, out of an int's range
                            "-2147483648,0,5,100", "0,-2147483648,100,5",
                            "-2147483648,-2147483648,2147483647,2147483647",
                            "0,0,2147483648,100"})
        EXPECT_FALSE(ParseScheduledRegion(bad)) << bad;
}

}  // namespace
