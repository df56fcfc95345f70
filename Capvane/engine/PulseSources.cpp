/*
 * Lists the server's sources with a short-lived mainloop and context. Once the context is ready it
 * asks for the server info and the source list. It then dispatches until both answers arrived,
 * with Query::pending at 0, or the deadline passed. The callbacks fill a Query on this stack, and
 * the default source is moved to the front before the list is handed out.
 */
#include "engine/PulseSources.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace engine {
namespace {

struct MainloopFree {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextFree {
    void operator()(pa_context* c) const {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};

struct Query {
    std::vector<PulseSources::Source> sources;
    std::string defaultSource;
    // OnServer counts down once and OnSource once at the list's end.
    int pending = 2;  // the server's and the sources' answers
};

void OnServer(pa_context*, const pa_server_info* info, void* data) {
    auto* query = static_cast<Query*>(data);
    if (info && info->default_source_name) query->defaultSource = info->default_source_name;
    --query->pending;
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* query = static_cast<Query*>(data);
    // A nonzero eol ends the list, also when it reports an error; either way that answer counts as
    // arrived.
    if (eol != 0) {
        --query->pending;
        return;
    }
    if (!info || !info->name) return;
    // monitor_of_sink holds a valid index only for a sink's monitor.
    query->sources.push_back({info->name, info->description ? info->description : "",
                              info->monitor_of_sink != PA_INVALID_INDEX});
}

}  // namespace

int PulseSources::List(std::vector<Source>& sources, int timeoutMs) {
    sources.clear();
    const std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop) return -1;
    // Declared after loop, the context is destroyed first and so disconnects while its loop still
    // exists.
    const std::unique_ptr<pa_context, ContextFree> context(
        pa_context_new(pa_mainloop_get_api(loop.get()), "Capvane devices"));
    if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Query query;
    bool asked = false;
    // With the default 2000 ms, each poll waits at most 10000 microseconds, so the deadline is
    // checked at least every 10 ms.
    while (std::chrono::steady_clock::now() < deadline) {
        const pa_context_state_t state = pa_context_get_state(context.get());
        if (!PA_CONTEXT_IS_GOOD(state)) return -1;
        if (state == PA_CONTEXT_READY && !asked) {
            asked = true;
            if (pa_operation* op = pa_context_get_server_info(context.get(), &OnServer, &query))
                pa_operation_unref(op);
            else
                return -1;
            if (pa_operation* op =
                    pa_context_get_source_info_list(context.get(), &OnSource, &query))
                pa_operation_unref(op);
            else
                return -1;
        }
        // Checked before polling, so a finished query waits no further round.
        if (asked && query.pending == 0) break;
        if (pa_mainloop_prepare(loop.get(), 10000) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
            pa_mainloop_dispatch(loop.get()) < 0)
            return -1;
    }
    // Reached on a timeout with answers still pending; `sources` was cleared at the start and
    // stays empty.
    if (!asked || query.pending != 0) return -1;
    // The user's default microphone is the one they expect to be recorded.
    std::stable_partition(query.sources.begin(), query.sources.end(),
                          [&](const Source& s) { return s.name == query.defaultSource; });
    sources = std::move(query.sources);
    return 0;
}

}  // namespace engine
