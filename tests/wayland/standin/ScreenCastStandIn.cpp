// A stand-in ScreenCast backend for the Wayland test session: it stands where a desktop's portal
// backend shows its "Share your screen" dialog, behind the real xdg-desktop-portal front end, and
// answers at once as a user who picks the only monitor would. The stream it names is a real
// PipeWire node (the session's test pattern), so everything between the recorder and that node
// (front end, D-Bus, the PipeWire remote the front end hands out) is the real thing.
//
// It is the desktop's GlobalShortcuts backend too: BindShortcuts grants every shortcut asked for,
// with the trigger the application preferred as the desktop would write it ("ALT+s" is
// "Alt+S"), and a test presses one by calling org.capvane.StandIn.Activate(s id) here, which
// fires Activated and Deactivated for it in every session that bound it.
//
// Its folder, $CAPVANE_STANDIN_DIR, is how a test talks to it:
//   node      "ID WIDTH HEIGHT" of the PipeWire node to name (written by the session script)
//   answer    "cancel": the next dialogs are cancelled (response 1); absent: shared
//   dialogs   how many dialogs were shown: starts of sessions without restore data of ours
//   calls     one line per SelectSources, Start and BindShortcuts with what matters to tests
// Run: screencast-standin (the bus from DBUS_SESSION_BUS_ADDRESS).

#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kBusName = "org.freedesktop.impl.portal.desktop.capvane";
constexpr const char* kObject = "/org/freedesktop/portal/desktop";
constexpr const char* kVendor = "capvane-standin";
constexpr uint32_t kMonitor = 1, kWindow = 2;
constexpr uint32_t kHidden = 1, kEmbedded = 2, kMetadata = 4;

std::string Folder() {
    const char* dir = std::getenv("CAPVANE_STANDIN_DIR");
    return dir ? dir : ".";
}

std::string ReadFile(const std::string& name) {
    std::ifstream in(Folder() + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written whole under a temporary name, then renamed: a test never reads half a file.
void WriteFile(const std::string& name, const std::string& text) {
    const std::string path = Folder() + "/" + name;
    {
        std::ofstream out(path + ".new", std::ios::trunc);
        out << text;
    }
    std::rename((path + ".new").c_str(), path.c_str());
}

// What SelectSources asked for, by session: the front end passes the persist mode and the restore
// data it found for a token there, and expects them answered at Start.
struct Selection {
    uint32_t persist = 0;
    bool restored = false;
};
std::map<std::string, Selection> selections;
// The shortcut ids each GlobalShortcuts session bound.
std::map<std::string, std::set<std::string>> bound;

void AppendCall(const std::string& line) {
    std::ofstream(Folder() + "/calls", std::ios::app) << line << "\n";
}

// The options a method gets: unsigned numbers by key, and whether restore data of ours came.
struct Options {
    std::map<std::string, uint32_t> numbers;
    bool ourRestoreData = false;
};

int ReadOptions(sd_bus_message* m, Options* options) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
        const char* contents = nullptr;
        if ((r = sd_bus_message_peek_type(m, nullptr, &contents)) < 0) return r;
        const std::string name = key;
        if (std::strcmp(contents, "u") == 0) {
            uint32_t value = 0;
            if ((r = sd_bus_message_read(m, "v", "u", &value)) < 0) return r;
            options->numbers[name] = value;
        } else if (name == "restore_data" && std::strcmp(contents, "(suv)") == 0) {
            const char* vendor = nullptr;
            uint32_t version = 0;
            if ((r = sd_bus_message_enter_container(m, 'v', "(suv)")) < 0 ||
                (r = sd_bus_message_enter_container(m, 'r', "suv")) < 0 ||
                (r = sd_bus_message_read(m, "su", &vendor, &version)) < 0 ||
                (r = sd_bus_message_skip(m, "v")) < 0 ||
                (r = sd_bus_message_exit_container(m)) < 0 ||
                (r = sd_bus_message_exit_container(m)) < 0)
                return r;
            options->ourRestoreData = std::strcmp(vendor, kVendor) == 0 && version == 1;
        } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
            return r;
        }
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int ReplyEmpty(sd_bus_message* m, uint32_t response) {
    return sd_bus_reply_method_return(m, "ua{sv}", response, 0);
}

// A portal session's object: the front end closes it through here.
int SessionClose(sd_bus_message* m, void*, sd_bus_error*) {
    AppendCall("Close");
    selections.erase(sd_bus_message_get_path(m));
    bound.erase(sd_bus_message_get_path(m));
    return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kSession[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", SessionClose, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int CreateSession(sd_bus_message* m, void*, sd_bus_error*) {
    const char *handle = nullptr, *session = nullptr, *app = nullptr;
    int r = sd_bus_message_read(m, "oos", &handle, &session, &app);
    if (r < 0) return r;
    sd_bus_slot* slot = nullptr;
    // Lives as long as the program: a test session holds a handful of portal sessions.
    r = sd_bus_add_object_vtable(sd_bus_message_get_bus(m), &slot, session,
                                 "org.freedesktop.impl.portal.Session", kSession, nullptr);
    if (r < 0) return r;
    return sd_bus_reply_method_return(m, "ua{sv}", 0u, 1, "session_id", "s", session);
}

int SelectSources(sd_bus_message* m, void*, sd_bus_error*) {
    const char *handle = nullptr, *session = nullptr, *app = nullptr;
    int r = sd_bus_message_read(m, "oos", &handle, &session, &app);
    if (r < 0) return r;
    Options options;
    if ((r = ReadOptions(m, &options)) < 0) return r;
    std::ostringstream line;
    line << "SelectSources types=" << options.numbers["types"]
         << " cursor_mode=" << options.numbers["cursor_mode"]
         << " persist_mode=" << options.numbers["persist_mode"]
         << " restore=" << (options.ourRestoreData ? 1 : 0);
    AppendCall(line.str());
    selections[session] = {options.numbers["persist_mode"], options.ourRestoreData};
    return ReplyEmpty(m, 0);
}

int Start(sd_bus_message* m, void*, sd_bus_error*) {
    const char *handle = nullptr, *session = nullptr, *app = nullptr, *parent = nullptr;
    int r = sd_bus_message_read(m, "ooss", &handle, &session, &app, &parent);
    if (r < 0) return r;
    Options options;
    if ((r = ReadOptions(m, &options)) < 0) return r;
    const Selection selection = selections[session];
    const bool dialog = !selection.restored && !options.ourRestoreData;
    if (dialog) {
        const int shown = std::atoi(ReadFile("dialogs").c_str()) + 1;
        WriteFile("dialogs", std::to_string(shown) + "\n");
    }
    const bool cancel = dialog && ReadFile("answer").rfind("cancel", 0) == 0;
    AppendCall(std::string("Start dialog=") + (dialog ? "1" : "0") +
               " persist_mode=" + std::to_string(selection.persist) + (cancel ? " cancelled" : ""));
    if (cancel) return ReplyEmpty(m, 1);
    uint32_t node = 0;
    int width = 0, height = 0;
    std::istringstream(ReadFile("node")) >> node >> width >> height;
    if (node == 0) return ReplyEmpty(m, 2);

    sd_bus_message* reply = nullptr;
    if ((r = sd_bus_message_new_method_return(m, &reply)) < 0) return r;
    const uint32_t persist = selection.persist;
    r = sd_bus_message_append(reply, "u", 0u);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{sv}");
    // streams: one monitor, at the origin, of the node's size
    if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "streams");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "a(ua{sv})");
    if (r >= 0)
        r = sd_bus_message_append(reply, "a(ua{sv})", 1, node, 3, "position", "(ii)", 0, 0, "size",
                                  "(ii)", width, height, "source_type", "u", kMonitor);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (persist != 0) {
        if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "persist_mode", "u", persist);
        if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append(reply, "s", "restore_data");
        if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "(suv)");
        if (r >= 0) r = sd_bus_message_append(reply, "(suv)", kVendor, 1u, "s", "monitor");
        if (r >= 0) r = sd_bus_message_close_container(reply);
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
}

int Property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
             sd_bus_error*) {
    uint32_t value = 0;
    if (std::strcmp(property, "AvailableSourceTypes") == 0) value = kMonitor | kWindow;
    if (std::strcmp(property, "AvailableCursorModes") == 0) value = kHidden | kEmbedded | kMetadata;
    if (std::strcmp(property, "version") == 0) value = 4;
    return sd_bus_message_append(reply, "u", value);
}

const sd_bus_vtable kScreenCast[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CreateSession", "oosa{sv}", "ua{sv}", CreateSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SelectSources", "oosa{sv}", "ua{sv}", SelectSources, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Start", "oossa{sv}", "ua{sv}", Start, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("AvailableSourceTypes", "u", Property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AvailableCursorModes", "u", Property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("version", "u", Property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// ---- GlobalShortcuts ----

// "ALT+s" as a desktop shows it: "Alt+S".
std::string TriggerText(const std::string& preferred) {
    std::string text;
    bool first = true;
    for (const char c : preferred) {
        text += static_cast<char>(first ? std::toupper(static_cast<unsigned char>(c))
                                        : std::tolower(static_cast<unsigned char>(c)));
        first = c == '+';
    }
    return text;
}

// The shortcuts of a BindShortcuts call: each id and its preferred trigger ("" when none).
int ReadShortcuts(sd_bus_message* m, std::vector<std::pair<std::string, std::string>>* shortcuts) {
    int r = sd_bus_message_enter_container(m, 'a', "(sa{sv})");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'r', "sa{sv}")) > 0) {
        const char* id = nullptr;
        if ((r = sd_bus_message_read(m, "s", &id)) < 0) return r;
        std::string preferred;
        if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return r;
        while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
            const char* key = nullptr;
            const char* contents = nullptr;
            if ((r = sd_bus_message_read(m, "s", &key)) < 0 ||
                (r = sd_bus_message_peek_type(m, nullptr, &contents)) < 0)
                return r;
            if (std::strcmp(key, "preferred_trigger") == 0 && std::strcmp(contents, "s") == 0) {
                const char* value = nullptr;
                if ((r = sd_bus_message_read(m, "v", "s", &value)) < 0) return r;
                preferred = value;
            } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
                return r;
            }
            if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        }
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0 ||
            (r = sd_bus_message_exit_container(m)) < 0)
            return r;
        shortcuts->emplace_back(id, preferred);
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// A method's return: response 0 and results holding "shortcuts", each with its trigger text.
int ReplyShortcuts(sd_bus_message* m, const std::vector<std::pair<std::string, std::string>>& list) {
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(m, &reply);
    if (r < 0) return r;
    r = sd_bus_message_append(reply, "u", 0u);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "shortcuts");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "a(sa{sv})");
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(sa{sv})");
    for (const auto& [id, preferred] : list) {
        const std::string trigger = TriggerText(preferred);
        if (r >= 0)
            r = sd_bus_message_append(reply, "(sa{sv})", id.c_str(), 2, "description", "s",
                                      id.c_str(), "trigger_description", "s", trigger.c_str());
    }
    for (int i = 0; i < 4 && r >= 0; ++i) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
}

// What each session bound, with the triggers granted, to answer ListShortcuts.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> granted;

int BindShortcuts(sd_bus_message* m, void*, sd_bus_error*) {
    const char *handle = nullptr, *session = nullptr;
    int r = sd_bus_message_read(m, "oo", &handle, &session);
    if (r < 0) return r;
    std::vector<std::pair<std::string, std::string>> shortcuts;
    if ((r = ReadShortcuts(m, &shortcuts)) < 0) return r;
    std::string line = "BindShortcuts";
    for (const auto& [id, preferred] : shortcuts) {
        line += " " + id + "=" + preferred;
        bound[session].insert(id);
    }
    AppendCall(line);
    granted[session] = shortcuts;
    return ReplyShortcuts(m, shortcuts);
}

int ListShortcuts(sd_bus_message* m, void*, sd_bus_error*) {
    const char *handle = nullptr, *session = nullptr;
    int r = sd_bus_message_read(m, "oo", &handle, &session);
    if (r < 0) return r;
    return ReplyShortcuts(m, granted[session]);
}

int ShortcutsProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                      sd_bus_error*) {
    return sd_bus_message_append(reply, "u", 1u);
}

const sd_bus_vtable kGlobalShortcuts[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CreateSession", "oosa{sv}", "ua{sv}", CreateSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("BindShortcuts", "ooa(sa{sv})sa{sv}", "ua{sv}", BindShortcuts,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ListShortcuts", "oo", "ua{sv}", ListShortcuts, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Activated", "osta{sv}", 0),
    SD_BUS_SIGNAL("Deactivated", "osta{sv}", 0),
    SD_BUS_SIGNAL("ShortcutsChanged", "oa(sa{sv})", 0),
    SD_BUS_PROPERTY("version", "u", ShortcutsProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// The test's key press: the shortcut `id` goes down and up in every session that bound it.
int Activate(sd_bus_message* m, void*, sd_bus_error*) {
    const char* id = nullptr;
    int r = sd_bus_message_read(m, "s", &id);
    if (r < 0) return r;
    AppendCall(std::string("Activate ") + id);
    static uint64_t timestamp = 0;
    for (const auto& [session, ids] : bound) {
        if (!ids.count(id)) continue;
        for (const char* signal : {"Activated", "Deactivated"}) {
            r = sd_bus_emit_signal(sd_bus_message_get_bus(m), kObject,
                                   "org.freedesktop.impl.portal.GlobalShortcuts", signal,
                                   "osta{sv}", session.c_str(), id, ++timestamp, 0);
            if (r < 0) return r;
        }
    }
    return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kStandIn[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Activate", "s", "", Activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main() {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        std::fprintf(stderr, "screencast-standin: no session bus: %s\n", std::strerror(-r));
        return 1;
    }
    r = sd_bus_add_object_vtable(bus, nullptr, kObject, "org.freedesktop.impl.portal.ScreenCast",
                                 kScreenCast, nullptr);
    if (r >= 0)
        r = sd_bus_add_object_vtable(bus, nullptr, kObject,
                                     "org.freedesktop.impl.portal.GlobalShortcuts",
                                     kGlobalShortcuts, nullptr);
    if (r >= 0)
        r = sd_bus_add_object_vtable(bus, nullptr, kObject, "org.capvane.StandIn", kStandIn,
                                     nullptr);
    if (r >= 0) r = sd_bus_request_name(bus, kBusName, 0);
    if (r < 0) {
        std::fprintf(stderr, "screencast-standin: %s\n", std::strerror(-r));
        return 1;
    }
    for (;;) {
        r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        if (r > 0) continue;
        if (sd_bus_wait(bus, UINT64_MAX) < 0) break;
    }
    sd_bus_unref(bus);
    return 0;
}
