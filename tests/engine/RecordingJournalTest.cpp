// What a recording writes beside its file, as a list of recordings tells it apart.

#include <gtest/gtest.h>

#include <string>

#include "engine/RecordingJournal.h"

namespace {

using engine::RecordingJournal;

TEST(RecordingJournalTest, WorkingFilesAreToldFromRecordings) {
    // Written beside a recording now, and left by recordings of earlier versions.
    for (const char* name : {"20260101120000.capvane-recovering.mp4", "rec.capvane-recovering",
                             "a.capvane-part2.mp4", "rec.capvane-part12", "a.capvane-cut0.mkv",
                             "a.capvane-joined.mp4", "a.capvane-joined.mp4.ffconcat"})
        EXPECT_TRUE(RecordingJournal::IsWorkingFile(name)) << name;
    for (const char* name :
         {"20260101120000.mp4", "a.capvane-part.mp4", "a.capvane-party2.mp4", "a.capvane-cuts.mp4",
          "a-joined.mp4", "capvane-part2.mp4", "a.capvane-recoveringx.mp4"})
        EXPECT_FALSE(RecordingJournal::IsWorkingFile(name)) << name;

    EXPECT_EQ(RecordingJournal::RecoveringPath("/v/a.b/rec.mp4"),
              "/v/a.b/rec.capvane-recovering.mp4");
    EXPECT_EQ(RecordingJournal::RecoveringPath("/v/a.b/rec"), "/v/a.b/rec.capvane-recovering");
}

}  // namespace
