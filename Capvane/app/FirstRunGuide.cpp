#include "app/FirstRunGuide.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/AppServices.h"
#include "app/CLogs.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace {

// The display the guide's window shows on, asked before the toolkit is up.
class GuideWatch {
  public:
    GuideWatch() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const char name[] = "_NET_WM_PID";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(connection_,
                                  xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr),
            &std::free);
        if (atom) pidAtom_ = atom->atom;
        // Every map on the screen is heard of, so a window that comes and goes between two
        // looks is not missed.
        const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &events);
        xcb_flush(connection_);
    }
    ~GuideWatch() { xcb_disconnect(connection_); }
    GuideWatch(const GuideWatch&) = delete;
    GuideWatch& operator=(const GuideWatch&) = delete;

    bool Usable() const { return pidAtom_ != XCB_ATOM_NONE; }

    // A viewable window of `pid` on the screen: a top-level one, or one a window manager framed.
    bool Shows(pid_t pid) const { return Usable() && Search(root_, pid, 2); }
    // A window of `pid` was mapped since the last call (and may be gone again).
    bool Mapped(pid_t pid) const {
        bool mapped = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                mapped = mapped || Owner(window) == pid || Search(window, pid, 1, false);
            }
            std::free(event);
        }
        return mapped && Usable();
    }

  private:
    template <class T>
    using Reply = std::unique_ptr<T, decltype(&std::free)>;

    bool Search(xcb_window_t parent, pid_t pid, int depth, bool viewable = true) const {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr),
            &std::free);
        if (!tree) return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            if (viewable && !Viewable(children[i])) continue;
            if (Owner(children[i]) == pid) return true;
            if (depth > 1 && Search(children[i], pid, depth - 1, viewable)) return true;
        }
        return false;
    }
    bool Viewable(xcb_window_t window) const {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, window), nullptr),
            &std::free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    pid_t Owner(xcb_window_t window) const {
        Reply<xcb_get_property_reply_t> property(
            xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
                nullptr),
            &std::free);
        if (!property || property->format != 32 ||
            xcb_get_property_value_length(property.get()) < 4)
            return -1;
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(property.get()), sizeof value);
        return pid_t(value);
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
};

// Waits for the guide: shown when it ends well or its window came up (and went again, or is
// still up when it ends); failed when it ends with an error or its window never came up.
FirstRunGuide::Outcome Follow(platform::Process& guide, const GuideWatch& watch) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    bool seen = false;
    for (;;) {
        if (guide.Wait(100)) {
            if (guide.ExitCode() == 0 || seen) return FirstRunGuide::Outcome::kShown;
            CAPVANE_LOG_ALWAYS("the first-run guide ended with " +
                               std::to_string(guide.ExitCode()));
            return FirstRunGuide::Outcome::kFailed;
        }
        const bool mapped = watch.Mapped(guide.Pid());
        const bool shows = watch.Shows(guide.Pid());
        if (seen && !shows && !mapped) {
            // Its window went and its process goes on: it is ended, since it holds the
            // recorder's own lock.
            guide.Kill();
            return FirstRunGuide::Outcome::kShown;
        }
        seen = seen || shows || mapped;
        if (!seen && Clock::now() - started > std::chrono::milliseconds(FirstRunGuide::kComeUpMs)) {
            CAPVANE_LOG_ALWAYS("the first-run guide did not come up; it is tried again next time");
            guide.Kill();
            return FirstRunGuide::Outcome::kFailed;
        }
    }
}

}  // namespace

std::string FirstRunGuide::GuidePath() { return platform::CompanionProgram("Tourlin"); }

FirstRunGuide::Outcome FirstRunGuide::RunIfFirstStart(bool firstStart) {
    if (!firstStart) return Outcome::kSkipped;
    AppServices& services = AppServices::Instance();
    if (services.GuideMark() != AppServices::MarkState::kMissing) return Outcome::kSkipped;
    Outcome outcome = Outcome::kSkipped;  // no guide beside the recorder: nothing to show, ever
    const std::string guide = GuidePath();
    if (::access(guide.c_str(), X_OK) == 0) {
        platform::Process process;
        platform::ProcessOptions options;
        options.pipeInput = false;
        options.captureOutput = false;
        const GuideWatch watch;  // before the start: its first map is heard of
        outcome =
            process.Start(guide, {}, options) == 0 ? Follow(process, watch) : Outcome::kFailed;
    }
    if (outcome != Outcome::kFailed) services.WriteGuideMark();
    return outcome;
}
