// Whatever text the watermark holds, the recorder shows that text: the filter graph the command
// builder writes, split from the command string and parsed by the recorder's own filter-graph
// parser (libavfilter), gives drawtext exactly the user's text once drawtext's expansion has
// read it. A differential check against the real parser, so no escaping rule is taken on trust.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "FuzzSupport.h"
#include "engine/RecorderCommand.h"
#include "platform/CommandLine.h"
#include "platform/Text.h"

using fuzzsupport::Check;

namespace {

// Harness options after the builder's, which change none of them: a font file, so that each
// parse does not start fontconfig afresh (fonts-dejavu-core is in the package list), and no
// text shaping, which reorders right-to-left text in place when drawtext starts.
constexpr std::string_view kHarnessOptions =
    ":fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text_shaping=0";

// What drawtext shows for its text option with expansion on: "\x" is "x", "%" starts an
// expansion (which the builder never lets through: false then).
bool Expand(std::string_view option, std::string& shown) {
    shown.clear();
    for (std::size_t i = 0; i < option.size(); ++i) {
        if (option[i] == '\\' && i + 1 < option.size()) {
            shown += option[++i];
        } else if (option[i] == '%') {
            return false;
        } else {
            shown += option[i];
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    // The text comes from an edit field: one C string.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string text(input.substr(0, input.find('\0')));

    engine::FilterInputs in;
    in.video = true;
    in.watermark = engine::WatermarkKind::Text;
    in.watermarkText = text;
    Check(engine::RecorderCommand::WatermarkPosition(in.watermark, 3, text, in.x, in.y),
          "no watermark position");
    const std::string piece = engine::RecorderCommand(engine::Dialect::Linux).Filter(in);
    const std::vector<std::string> args = platform::SplitCommandLine(piece);
    Check(args.size() >= 2 && args[0] == "-filter_complex", "no filter graph argument");
    std::string graph = args[1];
    const std::size_t label = graph.rfind("[vout]");
    Check(label != std::string::npos, "no output label");
    graph.insert(label, kHarnessOptions);

    AVFilterGraph* filters = avfilter_graph_alloc();
    AVFilterInOut *inputs = nullptr, *outputs = nullptr;
    const int rc = avfilter_graph_parse_ptr(filters, graph.c_str(), &inputs, &outputs, nullptr);
    Check(rc >= 0, "the recorder cannot parse the filter graph");
    Check(filters->nb_filters == 1 && std::string(filters->filters[0]->filter->name) == "drawtext",
          "the graph is not one drawtext");
    std::uint8_t* option = nullptr;
    Check(av_opt_get(filters->filters[0]->priv, "text", 0, &option) >= 0 && option,
          "drawtext has no text");
    std::string shown;
    Check(Expand(reinterpret_cast<const char*>(option), shown), "the text would be expanded");
    // Bytes that are not UTF-8 are shown as U+FFFD, each on its own.
    const std::string expected =
        platform::IsValidUtf8(text) ? text : platform::WideToUtf8(platform::Utf8ToWide(text));
    fuzzsupport::CheckEqual(shown, expected, "drawtext shows other text than the user typed");
    av_free(option);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    avfilter_graph_free(&filters);
    return 0;
}
