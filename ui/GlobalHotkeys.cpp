/*
 * Keeps system-wide hotkeys as key grabs on the root window of the toolkit's X connection.
 * Register turns a Hotkey into a Grab, which holds the keycodes producing its keysym, the X
 * modifier mask and the NumLock modifier. It grabs every keycode in four lock states, appends the
 * grab to grabs_ and installs this object as the application's native event filter the first time.
 * nativeEventFilter matches key presses against grabs_, drops auto-repeats and posts WM_HOTKEY;
 * keyboard or modifier map changes schedule one Regrab, which rebuilds every grab from a fresh
 * map.
 */
#include "ui/GlobalHotkeys.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ui {
namespace {

// Null without a QGuiApplication or on a non-X11 platform; callers turn that into kUnavailable or
// a silent return.
xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Root of the first screen the server lists; XCB_NONE when it lists none.
xcb_window_t RootWindow(xcb_connection_t* c) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem ? it.data->root : XCB_NONE;
}

using KeySymbols = std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t*)>;

// A fresh copy of the server's keyboard map (the library caches what it has read).
KeySymbols ReadKeyMap(xcb_connection_t* c) {
    return {xcb_key_symbols_alloc(c), xcb_key_symbols_free};
}

// The modifier NumLock sets in this keyboard map (Mod2 in the maps X servers ship).
uint16_t NumLockMask(xcb_connection_t* c, xcb_key_symbols_t* symbols) {
    constexpr xcb_keysym_t kNumLock = 0xff7f;
    uint16_t mask = XCB_MOD_MASK_2;
    std::unique_ptr<xcb_keycode_t, void (*)(void*)> numCodes(
        xcb_key_symbols_get_keycode(symbols, kNumLock), std::free);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, void (*)(void*)> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), std::free);
    // Without NumLock's keycodes or the modifier map, the Mod2 default stands.
    if (!numCodes || !map) return mask;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    // The map holds keycodes_per_modifier slots for each of the eight modifiers in protocol order
    // (Shift, Lock, Control, Mod1 to Mod5), zero marking an empty slot; the first row holding a
    // NumLock keycode gives its bit, e.g. a match in row 4 gives 1 << 4, Mod2.
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i) {
            xcb_keycode_t code = codes[modifier * perModifier + i];
            for (const xcb_keycode_t* n = numCodes.get(); code && *n != XCB_NO_SYMBOL; ++n)
                if (*n == code) return static_cast<uint16_t>(1u << modifier);
        }
    return mask;
}

// The keys that produce the hotkey's keysym (its lower-case Latin-1 character) in this map.
std::vector<uint8_t> KeycodesOf(xcb_key_symbols_t* symbols, char key) {
    // Latin-1 keysyms equal their character codes, so 'S' is looked up as 's'; the find below
    // keeps each keycode once so it is grabbed once.
    const xcb_keysym_t keysym =
        static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(key)));
    std::vector<uint8_t> keycodes;
    std::unique_ptr<xcb_keycode_t, void (*)(void*)> codes(
        xcb_key_symbols_get_keycode(symbols, keysym), std::free);
    for (const xcb_keycode_t* code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code)
        if (std::find(keycodes.begin(), keycodes.end(), *code) == keycodes.end())
            keycodes.push_back(*code);
    return keycodes;
}

// The lock states a grab must also hold in: none, CapsLock, NumLock, both.
std::array<uint16_t, 4> LockVariants(uint16_t numLock) {
    // A grab matches the modifier state exactly, so each pair is grabbed four times to stay live
    // whether CapsLock and NumLock are on or off.
    return {0, XCB_MOD_MASK_LOCK, numLock, static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
}

// The modifiers that decide a match in nativeEventFilter; lock bits and all others are masked off
// before comparing.
constexpr uint16_t kRelevantMods =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Maps the settings' flags to X masks with Alt as Mod1; e.g. MOD_ALT | MOD_SHIFT gives Mod1 |
// Shift.
uint16_t XMods(unsigned modifiers) {
    uint16_t mods = 0;
    if (modifiers & GlobalHotkeys::MOD_ALT) mods |= XCB_MOD_MASK_1;
    if (modifiers & GlobalHotkeys::MOD_CONTROL) mods |= XCB_MOD_MASK_CONTROL;
    if (modifiers & GlobalHotkeys::MOD_SHIFT) mods |= XCB_MOD_MASK_SHIFT;
    return mods;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// XKEYBOARD's kinds of event (the byte after the event number).
constexpr uint8_t kXkbNewKeyboardNotify = 0;
constexpr uint8_t kXkbMapNotify = 1;

}  // namespace

// Only the first character after the comma counts: "ctrl,f5" parses as Ctrl+F, and "alt,s" as
// {MOD_ALT, 'S'}.
std::optional<GlobalHotkeys::Hotkey> GlobalHotkeys::Parse(std::string_view text) {
    size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view modifier = text.substr(0, comma), key = text.substr(comma + 1);
    Hotkey hotkey;
    if (EqualNoCase(modifier, "alt"))
        hotkey.modifiers = MOD_ALT;
    else if (EqualNoCase(modifier, "ctrl"))
        hotkey.modifiers = MOD_CONTROL;
    else if (EqualNoCase(modifier, "shift"))
        hotkey.modifiers = MOD_SHIFT;
    else
        return std::nullopt;
    if (key.empty()) return std::nullopt;
    hotkey.key = static_cast<char>(std::toupper(static_cast<unsigned char>(key.front())));
    return hotkey;
}

// Always in the order Ctrl, Alt, Shift, whatever order the flags were set in.
std::string GlobalHotkeys::Name(Hotkey hotkey) {
    std::string name;
    if (hotkey.modifiers & MOD_CONTROL) name += "CTRL+";
    if (hotkey.modifiers & MOD_ALT) name += "ALT+";
    if (hotkey.modifiers & MOD_SHIFT) name += "SHIFT+";
    name += hotkey.key;
    return name;
}

GlobalHotkeys& GlobalHotkeys::Instance() {
    static GlobalHotkeys* instance = new GlobalHotkeys;  // the filter outlives every window
    return *instance;
}

// Installs once, and only once an application object exists; Register calls it only after a grab
// succeeded.
void GlobalHotkeys::EnsureFilter() {
    if (filterInstalled_ || !QCoreApplication::instance()) return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    filterInstalled_ = true;
}

// Only the three modifier flags are accepted. A pair held by any grab, this window's included, is
// refused before the window's old grab under `id` is released.
GlobalHotkeys::Result GlobalHotkeys::Register(WindowHandle window, int id, Hotkey hotkey) {
    if (window == 0 || hotkey.key == 0 || (hotkey.modifiers & ~7u) != 0) return Result::kInvalid;
    xcb_connection_t* c = Connection();
    if (!c) return Result::kUnavailable;
    for (const Grab& g : grabs_)
        if (g.hotkey == hotkey) return Result::kTaken;
    Unregister(window, id);

    // The map and NumLock modifier are read fresh for each registration, so a pair registered
    // after a layout change uses the current keys.
    KeySymbols symbols = ReadKeyMap(c);
    if (!symbols) return Result::kUnavailable;
    Grab grab{window,
              id,
              hotkey,
              KeycodesOf(symbols.get(), hotkey.key),
              XMods(hotkey.modifiers),
              NumLockMask(c, symbols.get())};
    if (grab.keycodes.empty()) return Result::kInvalid;
    // After a refusal the id has no hotkey: its previous grab was already released above.
    if (!GrabKeys(grab)) return Result::kTaken;
    EnsureFilter();
    grabs_.push_back(grab);
    return Result::kOk;
}

bool GlobalHotkeys::GrabKeys(Grab& grab) {
    xcb_connection_t* c = Connection();
    if (!c) return false;
    const xcb_window_t root = RootWindow(c);
    const auto variants = LockVariants(grab.numLock);
    // The pairs granted so far, so a refusal part way releases exactly those; e.g. two keycodes
    // make eight requests, and a refusal on the fifth ungrabs the first four.
    std::vector<std::pair<uint8_t, uint16_t>> done;
    for (uint8_t keycode : grab.keycodes)
        for (uint16_t variant : variants) {
            const auto mods = static_cast<uint16_t>(grab.xmods | variant);
            // Checked: a refusal (another client holds the pair) comes back here as a value.
            xcb_void_cookie_t cookie = xcb_grab_key_checked(
                c, 0, root, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // xcb_request_check waits for the server's answer to this request, so each grab costs
            // a round trip.
            if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
                std::free(error);
                for (const auto& [code, m] : done) xcb_ungrab_key(c, code, root, m);
                xcb_flush(c);
                return false;
            }
            done.emplace_back(keycode, mods);
        }
    return true;
}

// Releases all four lock variants of every keycode; a grab whose keycodes were cleared by Regrab
// sends nothing. The flush makes the server see the ungrabs now.
void GlobalHotkeys::Ungrab(const Grab& grab) {
    xcb_connection_t* c = Connection();
    if (!c) return;
    const xcb_window_t root = RootWindow(c);
    for (uint8_t keycode : grab.keycodes)
        for (uint16_t variant : LockVariants(grab.numLock))
            xcb_ungrab_key(c, keycode, root, static_cast<uint16_t>(grab.xmods | variant));
    xcb_flush(c);
}

void GlobalHotkeys::Regrab() {
    xcb_connection_t* c = Connection();
    if (!c) return;
    KeySymbols symbols = ReadKeyMap(c);
    if (!symbols) return;
    const uint16_t numLock = NumLockMask(c, symbols.get());
    for (Grab& g : grabs_) {
        Ungrab(g);
        g.keycodes = KeycodesOf(symbols.get(), g.hotkey.key);
        g.numLock = numLock;
        // A press seen under the old map must not make the next press count as auto-repeat.
        g.down = false;
        // Keys another program grabbed meanwhile stay unheld until the next map change.
        if (!GrabKeys(g)) g.keycodes.clear();
    }
}

// At most one grab matches, since Register releases a window's id before adding it again.
bool GlobalHotkeys::Unregister(WindowHandle window, int id) {
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it)
        if (it->window == window && it->id == id) {
            Ungrab(*it);
            grabs_.erase(it);
            return true;
        }
    return false;
}

void GlobalHotkeys::UnregisterAll(WindowHandle window) {
    for (auto it = grabs_.begin(); it != grabs_.end();) {
        if (it->window == window) {
            Ungrab(*it);
            it = grabs_.erase(it);
        } else {
            ++it;
        }
    }
}

bool GlobalHotkeys::IsMapChange(const void* message) {
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type marks an event sent by another client; masking it treats such
    // events like the server's own.
    const uint8_t type = event->response_type & 0x7f;
    // Only keyboard and modifier mapping changes move keys; pointer mapping changes are ignored.
    if (type == XCB_MAPPING_NOTIFY) {
        const auto* mapping = static_cast<const xcb_mapping_notify_event_t*>(message);
        return mapping->request == XCB_MAPPING_KEYBOARD || mapping->request == XCB_MAPPING_MODIFIER;
    }
    // A toolkit that speaks XKEYBOARD is told of a new map by that extension's events only.
    if (xkbEvent_ < 0) {
        // Queried once: -1 means not asked yet and 0 afterwards means no XKEYBOARD, so later
        // events skip the round trip.
        xkbEvent_ = 0;
        if (xcb_connection_t* c = Connection()) {
            const char* name = "XKEYBOARD";
            std::unique_ptr<xcb_query_extension_reply_t, void (*)(void*)> reply(
                xcb_query_extension_reply(
                    c, xcb_query_extension(c, static_cast<uint16_t>(std::strlen(name)), name),
                    nullptr),
                std::free);
            if (reply && reply->present) xkbEvent_ = reply->first_event;
        }
    }
    if (xkbEvent_ <= 0 || type != xkbEvent_) return false;
    // Every XKEYBOARD event shares the one event number; the second byte tells which kind it is.
    const uint8_t xkbType = reinterpret_cast<const uint8_t*>(message)[1];
    return xkbType == kXkbNewKeyboardNotify || xkbType == kXkbMapNotify;
}

bool GlobalHotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // While no hotkey is registered even map changes pass unwatched; the next Register reads a
    // fresh map anyway.
    if (eventType != "xcb_generic_event_t" || grabs_.empty()) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        // One map change arrives as several events: the keys are grabbed again once, after them.
        if (!regrabPending_ && IsMapChange(message)) {
            regrabPending_ = true;
            QTimer::singleShot(0, qApp, [this] {
                regrabPending_ = false;
                Regrab();
            });
        }
        return false;
    }
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    for (Grab& g : grabs_) {
        if (std::find(g.keycodes.begin(), g.keycodes.end(), key->detail) == g.keycodes.end())
            continue;
        // A release updates every grab on that keycode and is never consumed: the loop ends in
        // return false.
        if (type == XCB_KEY_RELEASE) {
            // Still pressed until a release that no press at the same instant follows.
            g.down = false;
            g.lastRelease = key->time;
            continue;
        }
        // The relevant modifiers must equal the grab's exactly: with Alt+S registered, Alt+Shift+S
        // does not match, and the loop tries other grabs on the same key.
        if ((key->state & kRelevantMods) != g.xmods) continue;
        // A press while down, or one stamped with the time of the release just before it, is
        // the keyboard's auto-repeat (with and without detectable auto-repeat).
        const bool repeat = g.down || (g.lastRelease != 0 && g.lastRelease == key->time);
        g.down = true;
        if (repeat) return true;
        // e.g. Alt+S gives 0x1 | 0x53 << 16 = 0x530001. Returning true keeps the press from
        // reaching Qt.
        const LParam lParam = static_cast<LParam>(g.hotkey.modifiers) |
                              (static_cast<LParam>(static_cast<unsigned char>(g.hotkey.key)) << 16);
        platform::PostMessage(g.window, WM_HOTKEY, static_cast<WParam>(g.id), lParam);
        return true;
    }
    return false;
}

}  // namespace ui
