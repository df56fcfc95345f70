#pragma once
// System-wide hotkeys as X11 key grabs on the root window. A registered modifier-and-key pair
// reaches its window as WM_HOTKEY (wParam: the id, lParam: modifiers | key << 16), posted on
// the UI thread, whatever program has the focus and whether NumLock or CapsLock is on. Holding
// the keys down reports one press: the keyboard's auto-repeat is ignored.
//
// The key is a keysym (the key's lower-case character) looked up in the current keyboard map:
// every key that produces it is grabbed, and when the map changes (another layout, xmodmap) the
// grabs move to the keys that produce it then. A pair no key produces is refused with kInvalid;
// one whose keys leave the map later stays registered and is grabbed again once a map has them.
//
// A pair another program holds (or one of ours holds already) is refused with kTaken; the X
// server's refusal is collected with the request itself, so it never reaches the toolkit's
// error handler and never ends the process. Without an X11 display (offscreen, Wayland without
// XWayland) registration reports kUnavailable. UI thread only.

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/UiDefs.h"

namespace ui {

class GlobalHotkeys : public QAbstractNativeEventFilter {
  public:
    // Modifier flags as the settings and WM_HOTKEY carry them.
    static constexpr unsigned MOD_ALT = 0x1;
    static constexpr unsigned MOD_CONTROL = 0x2;
    static constexpr unsigned MOD_SHIFT = 0x4;

    struct Hotkey {
        unsigned modifiers = 0;
        char key = 0;  // upper case, as a virtual-key code
        bool operator==(const Hotkey&) const = default;
    };

    enum class Result { kOk, kTaken, kInvalid, kUnavailable };

    // "ALT,s": the text before the first comma is the modifier ("alt", "ctrl" or "shift", any
    // case), the first character after it the key, in upper case. Nothing for another modifier
    // or an empty key.
    static std::optional<Hotkey> Parse(std::string_view text);
    // "ALT+S", as a user reads the pair.
    static std::string Name(Hotkey hotkey);

    static GlobalHotkeys& Instance();

    Result Register(WindowHandle window, int id, Hotkey hotkey);
    // False when the window has no hotkey with that id.
    bool Unregister(WindowHandle window, int id);
    void UnregisterAll(WindowHandle window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    struct Grab {
        WindowHandle window;
        int id;
        Hotkey hotkey;
        std::vector<uint8_t> keycodes;  // the keys producing the keysym in the current map
        unsigned xmods;
        uint16_t numLock;  // the modifier NumLock sets when the grab was made
        bool down = false;
        unsigned lastRelease = 0;  // server time of the last release (auto-repeat detection)
    };

    GlobalHotkeys() = default;
    // Grabs every key of `grab` in every lock state; false (and nothing grabbed) when the server
    // refuses one of them.
    bool GrabKeys(Grab& grab);
    void Ungrab(const Grab& grab);
    // The keyboard map changed: the grabs follow their keysyms to their new keys.
    void Regrab();
    bool IsMapChange(const void* event);
    void EnsureFilter();

    std::vector<Grab> grabs_;
    bool filterInstalled_ = false;
    bool regrabPending_ = false;
    int xkbEvent_ = -1;  // the XKEYBOARD extension's first event number; 0 without it
};

}  // namespace ui
