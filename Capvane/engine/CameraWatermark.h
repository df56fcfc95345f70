#pragma once
// The camera recording's watermark: a text or a picture in one corner, applied to every camera
// picture by a filter graph "buffer" -> description -> "buffersink" (YUV 4:2:0, what the encoder
// takes). The picture is copied to "userLog.png" in the program home and the font is found
// through fontconfig; both reach the graph as absolute, escaped paths, never relative to the
// current folder. One thread at a time.

#include <string>

#include "engine/AvHandles.h"

namespace engine {

class CameraWatermark {
  public:
    static constexpr int kFontSize = 48;
    static constexpr const char* kPictureFile = "userLog.png";

    // The filter description for `kind` (1 text, 2 picture; any other: none, empty result) at
    // corner `position` (0 top left, 1 top right, 2 bottom left, 3 bottom right). False when it
    // cannot be built: no text or picture, a corner outside 0-3, a picture that cannot be copied,
    // no font.
    static bool Describe(int kind, int position, const std::string& text, std::string& description);

    // The font file for `text` (a CJK font when it holds characters outside ASCII); empty when
    // fontconfig has none.
    static std::string FontFile(const std::string& text);

    // A value made literal for a filter option inside a filter graph.
    static std::string QuoteValue(const std::string& value);

    // Builds the graph for pictures of this geometry, with time base 1/1000000. 0 or AVERROR.
    int Build(const std::string& description, int width, int height, AVPixelFormat format,
              AVRational aspect);
    bool Active() const { return graph_ != nullptr; }
    // The watermarked picture, or null when the graph produced none.
    av::Frame Apply(const AVFrame* in);

  private:
    av::Graph graph_;
    AVFilterContext* source_ = nullptr;  // owned by graph_
    AVFilterContext* sink_ = nullptr;    // owned by graph_
};

}  // namespace engine
