#include "ui/GlobalHotkeys.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <array>
#include <cstdlib>
#include <memory>

namespace ui {
namespace {

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(xcb_connection_t* c) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem ? it.data->root : XCB_NONE;
}

// The modifier NumLock sets in this keyboard map (Mod2 in the maps X servers ship).
uint16_t NumLockMask(xcb_connection_t* c, xcb_key_symbols_t* symbols) {
    constexpr xcb_keysym_t kNumLock = 0xff7f;
    uint16_t mask = XCB_MOD_MASK_2;
    std::unique_ptr<xcb_keycode_t, void (*)(void*)> numCodes(
        xcb_key_symbols_get_keycode(symbols, kNumLock), std::free);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, void (*)(void*)> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), std::free);
    if (!numCodes || !map) return mask;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i) {
            xcb_keycode_t code = codes[modifier * perModifier + i];
            for (const xcb_keycode_t* n = numCodes.get(); code && *n != XCB_NO_SYMBOL; ++n)
                if (*n == code) return static_cast<uint16_t>(1u << modifier);
        }
    return mask;
}

// The lock states a grab must also hold in: none, CapsLock, NumLock, both.
std::array<uint16_t, 4> LockVariants(uint16_t numLock) {
    return {0, XCB_MOD_MASK_LOCK, numLock, static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
}

constexpr uint16_t kRelevantMods =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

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

}  // namespace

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

GlobalHotkeys& GlobalHotkeys::Instance() {
    static GlobalHotkeys* instance = new GlobalHotkeys;  // the filter outlives every window
    return *instance;
}

void GlobalHotkeys::EnsureFilter() {
    if (filterInstalled_ || !QCoreApplication::instance()) return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    filterInstalled_ = true;
}

GlobalHotkeys::Result GlobalHotkeys::Register(WindowHandle window, int id, Hotkey hotkey) {
    if (window == 0 || hotkey.key == 0 || (hotkey.modifiers & ~7u) != 0) return Result::kInvalid;
    xcb_connection_t* c = Connection();
    if (!c) return Result::kUnavailable;
    for (const Grab& g : grabs_)
        if (g.hotkey == hotkey) return Result::kTaken;
    Unregister(window, id);

    // The key's keysym is its lower-case Latin-1 character.
    std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t*)> symbols(
        xcb_key_symbols_alloc(c), xcb_key_symbols_free);
    if (!symbols) return Result::kUnavailable;
    xcb_keysym_t keysym =
        static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(hotkey.key)));
    std::unique_ptr<xcb_keycode_t, void (*)(void*)> codes(
        xcb_key_symbols_get_keycode(symbols.get(), keysym), std::free);
    if (!codes || *codes == XCB_NO_SYMBOL) return Result::kInvalid;

    Grab grab{window, id, hotkey, *codes, XMods(hotkey.modifiers), NumLockMask(c, symbols.get())};
    const auto variants = LockVariants(grab.numLock);
    const xcb_window_t root = RootWindow(c);
    for (size_t i = 0; i < variants.size(); ++i) {
        // Checked: a refusal (another client holds the pair) comes back here as a value.
        xcb_void_cookie_t cookie = xcb_grab_key_checked(
            c, 0, root, static_cast<uint16_t>(grab.xmods | variants[i]),
            static_cast<xcb_keycode_t>(grab.keycode), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            for (size_t j = 0; j < i; ++j)
                xcb_ungrab_key(c, static_cast<xcb_keycode_t>(grab.keycode), root,
                               static_cast<uint16_t>(grab.xmods | variants[j]));
            xcb_flush(c);
            return Result::kTaken;
        }
    }
    EnsureFilter();
    grabs_.push_back(grab);
    return Result::kOk;
}

bool GlobalHotkeys::Ungrab(const Grab& grab) {
    xcb_connection_t* c = Connection();
    if (!c) return false;
    const xcb_window_t root = RootWindow(c);
    for (uint16_t variant : LockVariants(grab.numLock))
        xcb_ungrab_key(c, static_cast<xcb_keycode_t>(grab.keycode), root,
                       static_cast<uint16_t>(grab.xmods | variant));
    xcb_flush(c);
    return true;
}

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

bool GlobalHotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || grabs_.empty()) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    for (Grab& g : grabs_) {
        if (g.keycode != key->detail) continue;
        if (type == XCB_KEY_RELEASE) {
            // Still pressed until a release that no press at the same instant follows.
            g.down = false;
            g.lastRelease = key->time;
            continue;
        }
        if ((key->state & kRelevantMods) != g.xmods) continue;
        // A press while down, or one stamped with the time of the release just before it, is
        // the keyboard's auto-repeat (with and without detectable auto-repeat).
        const bool repeat = g.down || (g.lastRelease != 0 && g.lastRelease == key->time);
        g.down = true;
        if (repeat) return true;
        const LParam lParam = static_cast<LParam>(g.hotkey.modifiers) |
                              (static_cast<LParam>(static_cast<unsigned char>(g.hotkey.key)) << 16);
        platform::PostMessage(g.window, WM_HOTKEY, static_cast<WParam>(g.id), lParam);
        return true;
    }
    return false;
}

}  // namespace ui
