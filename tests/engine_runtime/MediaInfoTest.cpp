/*
 * These tests exercise MediaInfo's text formatting, its classification by file extension, and
 * GetMediaInfo and GetStreamInfo on files made in each test's directory. Some of those files are
 * invalid, some are recorded by running ffmpeg on generated sources, and some are read with a
 * media kind given by the caller. The last test checks that a playlist saved under a movie's name
 * never reaches a local listener.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "MediaTools.h"
#include "engine/MediaInfo.h"

namespace {

using engine::MediaInfo;

// FormatLength takes milliseconds, truncates to whole seconds and lets hours exceed two digits.
// For example, 61999 ms is 61.999 s and prints as 00:01:01. FormatSize prints mebibytes with two
// decimals, so 6 << 30 bytes is 6144.00 MB.
TEST(MediaInfoFormatTest, LengthSizeAndKind) {
    EXPECT_EQ(MediaInfo::FormatLength(0), "00:00:00");
    EXPECT_EQ(MediaInfo::FormatLength(90 * 60 * 1000), "01:30:00");
    EXPECT_EQ(MediaInfo::FormatLength(125LL * 3600 * 1000), "125:00:00");
    EXPECT_EQ(MediaInfo::FormatLength(61999), "00:01:01");
    EXPECT_EQ(MediaInfo::FormatSize(0), "0.00 MB");
    EXPECT_EQ(MediaInfo::FormatSize(5ULL << 20), "5.00 MB");
    EXPECT_EQ(MediaInfo::FormatSize(6ULL << 30), "6144.00 MB");
    // Under a decimal-comma locale the size still uses a point. LC_NUMERIC is set back to C so the
    // rest of the test is unaffected.
    ASSERT_TRUE(testtools::UseCommaLocale());
    EXPECT_EQ(MediaInfo::FormatSize(5ULL << 20), "5.00 MB") << "under a decimal-comma locale";
    std::setlocale(LC_NUMERIC, "C");
    struct Case {
        const char* path;
        int container;
        MediaInfo::MediaKind kind;
    };
    // All-upper and all-lower extensions are recognised, but a mixed-case one like "Mp3" is not.
    // An unknown or missing extension gives container 0 and kNoMedia.
    const Case cases[] = {
        {.path = "a.mp4", .container = 1, .kind = MediaInfo::kVideo},
        {.path = "a.AVI", .container = 2, .kind = MediaInfo::kVideo},
        {.path = "a.flv", .container = 3, .kind = MediaInfo::kVideo},
        {.path = "a.WMV", .container = 4, .kind = MediaInfo::kVideo},
        {.path = "a.MP3", .container = 5, .kind = MediaInfo::kAudio},
        {.path = "a.wav", .container = 6, .kind = MediaInfo::kAudio},
        {.path = "a.Mp3", .container = 0, .kind = MediaInfo::kNoMedia},
        {.path = "a.mkv", .container = 0, .kind = MediaInfo::kNoMedia},
        {.path = "4", .container = 0, .kind = MediaInfo::kNoMedia},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MediaInfo::ContainerKind(c.path), c.container) << c.path;
        EXPECT_EQ(MediaInfo::KindOf(c.path), c.kind) << c.path;
    }
}

class MediaInfoTest : public testtools::HomeTest {
  protected:
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
};

TEST_F(MediaInfoTest, NonMediaFilesFailWithTimeAndSizeFilled) {
    struct Case {
        std::string name;
        std::string content;
    };
    const Case cases[] = {{.name = "empty.mp4", .content = ""},
                          {.name = "text.mp4", .content = "not a movie at all"},
                          {.name = "notes.txt", .content = "hello"}};
    // A failed read still fills the size and modified time from the file and leaves the length
    // empty. The 5-byte "hello" rounds to 0.00 MB.
    for (const Case& c : cases) {
        Write(File(c.name), c.content);
        engine::MediaFileInfo info;
        EXPECT_EQ(MediaInfo::GetMediaInfo(File(c.name), &info), -1) << c.name;
        EXPECT_EQ(info.length, "");
        EXPECT_EQ(info.size, "0.00 MB");
        EXPECT_TRUE(
            std::regex_match(info.modified, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
            << info.modified;
    }
    engine::MediaFileInfo info;
    // A file that does not exist leaves the size empty as well.
    EXPECT_EQ(MediaInfo::GetMediaInfo(File("missing.mp4"), &info), -1);
    EXPECT_EQ(info.size, "");
}

TEST_F(MediaInfoTest, RecordingGivesLengthSizeAndDate) {
    struct Case {
        std::string name;
        std::vector<std::string> codec;
        int width;
    };
    const Case cases[] = {
        {.name = "clip one.mp4",
         .codec = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-c:v", "mpeg4"},
         .width = 320},
        {.name = "sound.WAV", .codec = {"-f", "lavfi", "-i", "sine=frequency=440"}, .width = 0},
    };
    // A 2.5 s recording shows as 00:00:02 because the length is truncated. GetStreamInfo keeps
    // milliseconds, which are checked to within 100 ms of 2500. The audio-only file reports width
    // 0.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-hide_banner", "-v", "error"};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        args.insert(args.end(), {"-t", "2.5", "-y", File(c.name)});
        ASSERT_EQ(testtools::RunTool("ffmpeg", args).exitCode, 0);
        engine::MediaFileInfo info;
        ASSERT_EQ(MediaInfo::GetMediaInfo(File(c.name), &info), 0) << c.name;
        EXPECT_EQ(info.length, "00:00:02");
        struct stat st {};
        ASSERT_EQ(::stat(File(c.name).c_str(), &st), 0);
        // The expected size and date come from stat through FormatSize and FormatTime, so
        // GetMediaInfo has to agree with those helpers.
        EXPECT_EQ(info.size, MediaInfo::FormatSize(static_cast<uint64_t>(st.st_size)));
        EXPECT_EQ(info.modified, MediaInfo::FormatTime(st.st_mtime));
        engine::StreamInfo stream;
        ASSERT_EQ(MediaInfo::GetStreamInfo(File(c.name), &stream), 0);
        EXPECT_NEAR(static_cast<double>(stream.lengthMs), 2500.0, 100.0);
        EXPECT_EQ(stream.width, c.width);
    }
}

// The caller's kind reads names the extension table does not classify; the wrong kind fails.
TEST_F(MediaInfoTest, KindFromTheCallerReadsAnyExtension) {
    // Neither "Mp4" (mixed case) nor "mkv" is classified by extension, so the call without a kind
    // fails. Passing kVideo succeeds. Passing kAudio fails and clears the length that the previous
    // successful call filled into the same info.
    for (const char* name : {"Clip.Mp4", "clip.mkv"}) {
        ASSERT_EQ(testtools::RunTool("ffmpeg", {"-hide_banner", "-v", "error", "-f", "lavfi", "-i",
                                                "testsrc=size=160x120:rate=25", "-c:v", "mpeg4",
                                                "-t", "1.5", "-y", File(name)})
                      .exitCode,
                  0);
        engine::MediaFileInfo info;
        EXPECT_EQ(MediaInfo::GetMediaInfo(File(name), &info), -1) << name;
        EXPECT_EQ(MediaInfo::GetMediaInfo(File(name), MediaInfo::kVideo, &info), 0) << name;
        EXPECT_EQ(info.length, "00:00:01");
        EXPECT_EQ(MediaInfo::GetMediaInfo(File(name), MediaInfo::kAudio, &info), -1) << name;
        EXPECT_EQ(info.length, "");
    }
}

// A playlist saved under a movie's name must not make us fetch its entries.
TEST_F(MediaInfoTest, PlaylistRenamedAsMovieIsNotFetched) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // With the address zeroed, the port is 0 and the kernel picks a free one. getsockname then
    // reads back the chosen port to build the URL.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

    // The playlist's entry points at the listener, so any attempt to fetch it would show up as a
    // connection there.
    Write(File("playlist.mp4"),
          "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n"
          "#EXTINF:10.0,\n" +
              base + "segment0.ts\n#EXT-X-ENDLIST\n");
    Write(File("list.mp4"), "#EXTM3U\n#EXTINF:10,\n" + base + "a.mp4\n");
    for (const char* name : {"playlist.mp4", "list.mp4"}) {
        engine::MediaFileInfo info;
        EXPECT_EQ(MediaInfo::GetMediaInfo(File(name), &info), -1) << name;
    }
    // Connections queue on the listener without accept, so any attempt makes it readable. A poll
    // that returns 0 after 200 ms means nothing connected.
    struct pollfd pfd {
        listener, POLLIN, 0
    };
    EXPECT_EQ(::poll(&pfd, 1, 200), 0) << "someone connected";
    ::close(listener);
}

}  // namespace
