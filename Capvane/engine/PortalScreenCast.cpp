/*
 * Drives one portal ScreenCast session over a private sd-bus connection. Begin runs Connect,
 * CreateSession, SelectSources, Start and OpenPipeWireRemote in order, and each step needs what
 * the one before stored: the bus, the version, the sender name and the session path. Call is the
 * shared request path: it subscribes to the Response signal on the predicted request object, sends
 * the method and then pumps the bus until OnResponse fills an Answer. Start's results supply
 * node_, the size and the restore token, and the destructor closes the session and the connection.
 */
#include "engine/PortalScreenCast.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>

namespace engine {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalObject = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr uint32_t kMonitorSource = 1;
constexpr uint32_t kCursorHidden = 1, kCursorEmbedded = 2;
// "Persist until explicitly revoked": the portal's strongest keep.
constexpr uint32_t kPersistUntilRevoked = 2;
// Responses of org.freedesktop.portal.Request.
constexpr uint32_t kResponseCancelled = 1;
// How long a request may take: the dialog waits for a person, who may take a while; a portal
// that never answers still lets the start fail.
constexpr auto kRequestTime = std::chrono::minutes(5);

// Handle tokens must be unique on our connection; one counter for the process.
std::string NextToken() {
    static std::atomic<unsigned> counter{0};
    // Tokens run "capvane1", "capvane2" and so on; the counter is atomic, so objects on different
    // threads never draw the same one.
    return "capvane" + std::to_string(++counter);
}

struct MessageUnref {
    // Lets a Message drop its reference when it goes out of scope.
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct SlotUnref {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};

// Appends one "{sv}" entry holding a basic value.
template <class T>
int AppendEntry(sd_bus_message* m, const char* key, const char* type, T value) {
    // The value goes through varargs, so `type` must match T exactly: "s" with a C string, "u" or
    // "b" with an integer.
    return sd_bus_message_append(m, "{sv}", key, type, value);
}

}  // namespace

// A request's answer: the response code and its results.
struct PortalScreenCast::Answer {
    bool arrived = false;
    // Any code other than 0 and cancelled ends as kPortalFailed, so this default reads as failure.
    uint32_t response = 2;
    Message results;  // positioned at the a{sv} of the results
};

namespace {

int OnResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* answer = static_cast<PortalScreenCast::Answer*>(userdata);
    // A failed read still marks the answer arrived, with the failing code, so Call's wait ends.
    if (sd_bus_message_read(m, "u", &answer->response) < 0) answer->response = 2;
    // The reference keeps the message alive after the handler; its read position is now past the
    // code, at the results.
    answer->results.reset(sd_bus_message_ref(m));
    answer->arrived = true;
    return 0;
}

// Walks an a{sv}, calling `entry(key)` for each key with the message at its variant; `entry`
// reads the variant or returns false to have it skipped.
int ForEachEntry(sd_bus_message* m, const std::function<bool(const std::string&)>& entry) {
    // sd_bus_message_enter_container returns above 0 for each entry and 0 at the array's end; each
    // entry is exited before the next one is entered.
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
        if (!entry(key) && (r = sd_bus_message_skip(m, "v")) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    // Leaves the array, so a caller inside a variant can exit that variant next.
    return sd_bus_message_exit_container(m);
}

}  // namespace

const char* PortalResultText(int result) {
    switch (result) {
        case PortalScreenCast::kOk:
            return "ok";
        case PortalScreenCast::kNoPortal:
            return "no desktop portal with ScreenCast";
        case PortalScreenCast::kCancelled:
            return "screen sharing cancelled in the dialog";
        case PortalScreenCast::kPortalFailed:
            return "the desktop portal refused the screen";
        case PortalScreenCast::kNoPipeWire:
            return "PipeWire is not running";
        default:
            return "unknown";
    }
}

std::unique_ptr<PortalScreenCast> PortalScreenCast::Open(const Request& request, int* result) {
    int ignored;
    int& rc = result ? *result : ignored;
    std::unique_ptr<PortalScreenCast> cast(new PortalScreenCast);
    rc = cast->Begin(request);
    // Only a refusal is retried: a cancel is the user's answer. A new object is used because the
    // first one's session and bus close with it.
    if (rc == kPortalFailed && !request.restoreToken.empty()) {
        // A portal may refuse a token it cannot read rather than ask: ask without it.
        Request fresh = request;
        fresh.restoreToken.clear();
        cast.reset(new PortalScreenCast);
        rc = cast->Begin(fresh);
    }
    if (rc != kOk) return nullptr;
    return cast;
}

PortalScreenCast::~PortalScreenCast() {
    // A failed Connect can leave no bus; a session that was never created has no Close.
    if (!bus_) return;
    if (!session_.empty())
        sd_bus_call_method(bus_, kPortal, session_.c_str(), "org.freedesktop.portal.Session",
                           "Close", nullptr, nullptr, "");
    // Flushes the queued Close before the connection goes.
    sd_bus_flush_close_unref(bus_);
}

int PortalScreenCast::Begin(const Request& request) {
    unsigned cursorModes = 0;
    int rc = Connect(&cursorModes);
    if (rc == kOk) rc = CreateSession();
    if (rc == kOk) rc = SelectSources(request, cursorModes);
    if (rc == kOk) rc = StartCast();
    // The remote is opened only when every portal step succeeded.
    return rc == kOk ? OpenRemote() : rc;
}

int PortalScreenCast::Connect(unsigned* cursorModes) {
    // The session bus of DBUS_SESSION_BUS_ADDRESS, else of $XDG_RUNTIME_DIR/bus.
    if (sd_bus_open_user(&bus_) < 0) return kNoPortal;
    // Both properties must read; a portal without ScreenCast fails here as kNoPortal.
    if (sd_bus_get_property_trivial(bus_, kPortal, kPortalObject, kScreenCast, "version", nullptr,
                                    'u', &version_) < 0 ||
        sd_bus_get_property_trivial(bus_, kPortal, kPortalObject, kScreenCast,
                                    "AvailableCursorModes", nullptr, 'u', cursorModes) < 0)
        return kNoPortal;
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus_, &unique) < 0) return kNoPortal;
    // Request objects are named after our unique name without its ':' and with '_' for '.'.
    sender_ = unique + 1;
    for (char& c : sender_)
        if (c == '.') c = '_';
    return kOk;
}

int PortalScreenCast::Call(const char* method, const Append& append, Answer* answer) {
    // The Response signal is subscribed before the call, so that an answer given at once is not
    // missed.
    const std::string token = NextToken();
    // For example /org/freedesktop/portal/desktop/request/1_42/capvane3: the portal names the
    // request object after the handle token sent below.
    const std::string path = std::string(kPortalObject) + "/request/" + sender_ + "/" + token;
    sd_bus_slot* raw = nullptr;
    if (sd_bus_match_signal(bus_, &raw, kPortal, path.c_str(), "org.freedesktop.portal.Request",
                            "Response", OnResponse, answer) < 0)
        return kPortalFailed;
    // The subscription lasts until Call returns; `answer` is a caller's local and must outlive it.
    std::unique_ptr<sd_bus_slot, SlotUnref> slot(raw);
    sd_bus_message* rawCall = nullptr;
    if (sd_bus_message_new_method_call(bus_, &rawCall, kPortal, kPortalObject, kScreenCast,
                                       method) < 0)
        return kPortalFailed;
    Message call(rawCall);
    int r = append(call.get());
    // `append` left the options array open, so the handle token goes into it and the array is
    // closed here.
    if (r >= 0) r = AppendEntry(call.get(), "handle_token", "s", token.c_str());
    if (r >= 0) r = sd_bus_message_close_container(call.get());
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The reply is only the request's path, already known from `path`, so it is dropped unread.
    if (r >= 0) r = sd_bus_call(bus_, call.get(), 0, &error, &reply);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    if (r < 0) return kPortalFailed;
    const auto deadline = std::chrono::steady_clock::now() + kRequestTime;
    // Pending messages are drained first. The deadline is checked only when none are queued, and
    // the wait lasts at most one second (1000 * 1000 microseconds), so a silent portal fails about
    // one second after five minutes.
    while (!answer->arrived) {
        r = sd_bus_process(bus_, nullptr);
        if (r < 0) return kPortalFailed;
        if (r > 0) continue;
        if (std::chrono::steady_clock::now() > deadline) return kPortalFailed;
        if (sd_bus_wait(bus_, 1000 * 1000) < 0) return kPortalFailed;
    }
    if (answer->response == kResponseCancelled) return kCancelled;
    return answer->response == 0 ? kOk : kPortalFailed;
}

int PortalScreenCast::CreateSession() {
    Answer created;
    // A second token names the session object, distinct from the request's handle token.
    const std::string sessionToken = NextToken();
    const int rc = Call(
        "CreateSession",
        [&](sd_bus_message* m) {
            int r = sd_bus_message_open_container(m, 'a', "{sv}");
            if (r >= 0) r = AppendEntry(m, "session_handle_token", "s", sessionToken.c_str());
            return r;
        },
        &created);
    if (rc != kOk) return rc;
    // The walk's return code is ignored: success rests only on a session_handle having been read.
    ForEachEntry(created.results.get(), [&](const std::string& key) {
        const char* handle = nullptr;
        if (key != "session_handle" ||
            sd_bus_message_read(created.results.get(), "v", "s", &handle) < 0)
            return false;
        session_ = handle;
        return true;
    });
    return session_.empty() ? kPortalFailed : kOk;
}

int PortalScreenCast::SelectSources(const Request& request, unsigned cursorModes) {
    // Embedded pointer where it is wanted and offered; hidden otherwise (a portal that offers
    // neither gets no mode and shows what it shows).
    uint32_t cursor = request.pointer ? kCursorEmbedded : kCursorHidden;
    // With the pointer wanted and only hidden offered (modes 1), 2 is not offered and hidden is
    // sent; with modes 0 no cursor_mode entry goes out.
    if (!(cursorModes & cursor)) cursor = cursorModes & kCursorHidden ? kCursorHidden : 0;
    // persist_mode and restore_token go only to version 4 and later; older portals get neither and
    // hand back no token.
    const bool persist = version_ >= 4;
    Answer selected;
    return Call(
        "SelectSources",
        [&](sd_bus_message* m) {
            int r = sd_bus_message_append(m, "o", session_.c_str());
            if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
            if (r >= 0) r = AppendEntry(m, "types", "u", kMonitorSource);
            // false: a single monitor.
            if (r >= 0) r = AppendEntry(m, "multiple", "b", 0);
            if (r >= 0 && cursor) r = AppendEntry(m, "cursor_mode", "u", cursor);
            if (r >= 0 && persist) r = AppendEntry(m, "persist_mode", "u", kPersistUntilRevoked);
            if (r >= 0 && persist && !request.restoreToken.empty())
                r = AppendEntry(m, "restore_token", "s", request.restoreToken.c_str());
            return r;
        },
        &selected);
}

int PortalScreenCast::StartCast() {
    Answer started;
    const int rc = Call(
        "Start",
        [&](sd_bus_message* m) {
            // The empty string is the parent window: none is given.
            int r = sd_bus_message_append(m, "os", session_.c_str(), "");
            if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
            return r;
        },
        &started);
    if (rc != kOk) return rc;
    sd_bus_message* results = started.results.get();
    ForEachEntry(results, [&](const std::string& key) {
        if (key == "restore_token") {
            const char* token = nullptr;
            if (sd_bus_message_read(results, "v", "s", &token) < 0) return false;
            restoreToken_ = token;
            return true;
        }
        // ReadStreams reads inside the variant, which is then left so the walk can exit the entry.
        if (key != "streams" || sd_bus_message_enter_container(results, 'v', "a(ua{sv})") < 0)
            return false;
        ReadStreams(results);
        sd_bus_message_exit_container(results);
        return true;
    });
    // Success rests on a nonzero node; a missing restore token is no failure.
    return node_ == 0 ? kPortalFailed : kOk;
}

void PortalScreenCast::ReadStreams(sd_bus_message* results) {
    // The first stream is the monitor; its size where the portal tells it.
    if (sd_bus_message_enter_container(results, 'a', "(ua{sv})") <= 0) return;
    bool first = true;
    while (sd_bus_message_enter_container(results, 'r', "ua{sv}") > 0) {
        uint32_t node = 0;
        // A failed read leaves node 0, which fails Start if it is the first stream.
        sd_bus_message_read(results, "u", &node);
        ForEachEntry(results, [&](const std::string& property) {
            int w = 0, h = 0;
            // Only the first stream's size is read; other properties and later streams are
            // skipped.
            if (!first || property != "size" ||
                sd_bus_message_read(results, "v", "(ii)", &w, &h) < 0)
                return false;
            width_ = w;
            height_ = h;
            return true;
        });
        // Later streams are read past and only the first node is kept.
        if (first) node_ = node;
        first = false;
        sd_bus_message_exit_container(results);
    }
    sd_bus_message_exit_container(results);
}

int PortalScreenCast::OpenRemote() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, kPortal, kPortalObject, kScreenCast, "OpenPipeWireRemote",
                               &error, &reply, "oa{sv}", session_.c_str(), 0);
    sd_bus_error_free(&error);
    int fd = -1;
    if (r >= 0) r = sd_bus_message_read(reply, "h", &fd);
    // The message owns its descriptor; ours is a copy.
    if (r >= 0) remote_.Reset(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    sd_bus_message_unref(reply);
    // A failed call or read leaves remote_ invalid, which is reported as kNoPipeWire.
    return remote_.Valid() ? kOk : kNoPipeWire;
}

}  // namespace engine
