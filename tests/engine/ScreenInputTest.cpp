// Which recorder command lines the engine grabs the screen for itself, and what it grabs.

#include <gtest/gtest.h>

#include "engine/ScreenRecording.h"
#include "platform/CommandLine.h"

namespace {

using engine::ScreenRecording;

// Only x11grab commands whose options all belong to the engine's own grab are matched. For a
// match, the grab settings are read back along with the token span the grab takes in the split
// command.
TEST(ScreenInput, TheRecordersOwnGrabIsFoundWithItsArea) {
    struct Case {
        const char* command;
        engine::ScreenGrab grab;
        // first is the index of the "-f" token and last is one past the display token. In the
        // first case, "-f" is token 3 and ":5" is token 10, so last is 11. The "-thread_queue_size
        // 32" before "-f" stays outside the span.
        size_t first, last;
    };
    // Fields a case leaves out keep ScreenGrab's own defaults. The first case, which has no
    // grab_x, grab_y or video_size, is compared against those defaults for the area.
    const Case cases[] = {
        {.command = "-y -thread_queue_size 32 -f x11grab -draw_mouse 1 -framerate 30.000000 -i :5 "
                    "-crf 28 out.mp4",
         .grab = {.display = ":5", .pointer = true, .frameRate = 30},
         .first = 3,
         .last = 11},
        {.command = "-y -thread_queue_size 8 -f x11grab -draw_mouse 0 -framerate 15.000000 "
                    "-grab_x 101 -grab_y 50 -video_size 640x360 -i :0 -c:v libx264 out.mp4",
         .grab = {.display = ":0",
                  .x = 101,
                  .y = 50,
                  .width = 640,
                  .height = 360,
                  .pointer = false,
                  .frameRate = 15},
         .first = 3,
         .last = 17},
    };
    // Another dialect's grab, an option the engine's grab does not have, no input at all.
    for (const char* command :
         {"-y -f gdigrab -draw_mouse 1 -framerate 30.000000 -i desktop out.mp4",
          "-y -f x11grab -show_region 1 -i :0 out.mp4", "-y -f x11grab -draw_mouse 1",
          "-y -f s16le -i pipe out.wav"})
        EXPECT_FALSE(ScreenRecording::FindScreenInput(platform::SplitCommandLine(command)))
            << command;
    for (const Case& c : cases) {
        const auto input = ScreenRecording::FindScreenInput(platform::SplitCommandLine(c.command));
        // ASSERT stops this case before input is dereferenced if nothing was found.
        ASSERT_TRUE(input) << c.command;
        EXPECT_EQ(input->grab.display, c.grab.display) << c.command;
        EXPECT_EQ(input->grab.x, c.grab.x) << c.command;
        EXPECT_EQ(input->grab.y, c.grab.y) << c.command;
        EXPECT_EQ(input->grab.width, c.grab.width) << c.command;
        EXPECT_EQ(input->grab.height, c.grab.height) << c.command;
        EXPECT_EQ(input->grab.pointer, c.grab.pointer) << c.command;
        // "30.000000" on the command line must come back as exactly 30.
        EXPECT_DOUBLE_EQ(input->grab.frameRate, c.grab.frameRate) << c.command;
        EXPECT_EQ(input->first, c.first) << c.command;
        EXPECT_EQ(input->last, c.last) << c.command;
    }
}

}  // namespace
