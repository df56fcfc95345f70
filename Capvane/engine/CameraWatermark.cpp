/*
 * Turns a watermark choice into a libavfilter graph description and runs camera pictures through
 * it. Describe builds the description, copying the picture into the program home or finding a font
 * through FontFile. Build wires that description between a "buffer" source and a YUV 4:2:0
 * "buffersink". Apply then pushes one picture in and pulls one out. Build must succeed before
 * Apply yields anything, and a failed Build leaves no graph.
 */
#include "engine/CameraWatermark.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <memory>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include "engine/RecorderCommand.h"
#include "platform/Paths.h"

namespace engine {
namespace {

struct FontConfigFree {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct FontPatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using FontConfig = std::unique_ptr<FcConfig, FontConfigFree>;
using FontPattern = std::unique_ptr<FcPattern, FontPatternFree>;

// Every byte of a UTF-8 multi-byte character has its top bit set, so a single such byte is enough
// to ask for the CJK family.
bool HasNonAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return true;
    return false;
}

}  // namespace

std::string CameraWatermark::QuoteValue(const std::string& value) {
    return RecorderCommand::QuoteFilterValue(value);
}

std::string CameraWatermark::FontFile(const std::string& text) {
    // Arial as the original names it; fontconfig substitutes a metric-compatible face.
    const char* family = HasNonAscii(text) ? "Noto Sans CJK SC" : "Arial";
    // A fresh fontconfig configuration is loaded on each call and freed on return. Any failing
    // step yields an empty path, which Describe treats as no font.
    const FontConfig config(FcInitLoadConfigAndFonts());
    if (!config) return {};
    const FontPattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(family)));
    if (!pattern) return {};
    // Configuration and default substitution fill in the pattern's unset properties, so
    // FcFontMatch compares installed faces against a complete pattern.
    FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const FontPattern match(FcFontMatch(config.get(), pattern.get(), &result));
    FcChar8* path = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch || !path)
        return {};
    return reinterpret_cast<const char*>(path);  // owned by `match`: copied before it goes
}

bool CameraWatermark::Describe(int kind, int position, const std::string& text,
                               std::string& description) {
    description.clear();
    // Kinds other than 1 and 2 mean no watermark: success with an empty description.
    if (kind != 1 && kind != 2) return true;
    if (text.empty()) return false;
    const WatermarkKind wk = kind == 1 ? WatermarkKind::Text : WatermarkKind::Image;
    std::string x, y;
    if (!RecorderCommand::WatermarkPosition(wk, position, text, x, y)) return false;
    if (wk == WatermarkKind::Image) {
        // The picture is copied to one fixed file, overwriting any earlier copy, so the graph's
        // movie source always reads it from a known path.
        const std::string copy = platform::ProgramHomeFile(kPictureFile);
        std::error_code ec;
        std::filesystem::copy_file(text, copy, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        if (ec) return false;
        description = "movie=" + QuoteValue(copy) + "[wm];[in][wm]overlay=" + x + ":" + y + "[out]";
        return true;
    }
    const std::string font = FontFile(text);
    if (font.empty()) return false;
    description = "drawtext=fontfile=" + QuoteValue(font) +
                  ":fontcolor=yellow:fontsize=" + std::to_string(kFontSize) +
                  ":text=" + RecorderCommand::QuoteDrawtextText(text) + ":x=" + x + ":y=" + y;
    return true;
}

int CameraWatermark::Build(const std::string& description, int width, int height,
                           AVPixelFormat format, AVRational aspect) {
    // The old graph is dropped first, so a failed Build leaves Active() false instead of keeping
    // the previous watermark.
    graph_.reset();
    source_ = sink_ = nullptr;
    av::Graph graph(avfilter_graph_alloc());
    if (!graph) return AVERROR(ENOMEM);
    graph->nb_threads = 1;
    // An unknown aspect (for example 0/1) falls back to square pixels.
    if (aspect.num <= 0 || aspect.den <= 0) aspect = AVRational{1, 1};
    char args[256];
    // Timestamps enter in microseconds: a pts of 2500000 is 2.5 s.
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=1/1000000:pixel_aspect=%d/%d", width,
                  height, static_cast<int>(format), aspect.num, aspect.den);
    AVFilterContext *source = nullptr, *sink = nullptr;
    int rc = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args,
                                          nullptr, graph.get());
    if (rc < 0) return rc;
    rc = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                      nullptr, graph.get());
    if (rc < 0) return rc;
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
    rc = av_opt_set_int_list(sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    if (rc < 0) return rc;

    // "in" names the source's output and "out" the sink's input, matching the [in] and [out]
    // labels the description uses.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (outputs && inputs) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        rc = avfilter_graph_parse_ptr(graph.get(), description.c_str(), &inputs, &outputs, nullptr);
        if (rc >= 0) rc = avfilter_graph_config(graph.get(), nullptr);
    } else {
        rc = AVERROR(ENOMEM);
    }
    // Freed on every path, including when parsing was never reached.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (rc < 0) return rc;
    // The graph and its filter pointers are kept only once the whole graph has configured.
    graph_ = std::move(graph);
    source_ = source;
    sink_ = sink;
    return 0;
}

av::Frame CameraWatermark::Apply(const AVFrame* in) {
    if (!graph_) return nullptr;
    // With flags 0 the source takes the reference it is handed and resets that frame, so it gets
    // its own reference and the caller's `in` stays untouched.
    av::Frame copy = av::Ref(in);
    if (!copy) return nullptr;
    if (av_buffersrc_add_frame_flags(source_, copy.get(), 0) < 0) return nullptr;
    av::Frame out = av::NewFrame();
    // One picture in, one out: when the sink has nothing ready, the result is null.
    if (!out || av_buffersink_get_frame(sink_, out.get()) < 0) return nullptr;
    return out;
}

}  // namespace engine
