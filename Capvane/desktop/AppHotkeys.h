#pragma once
// The recorder's three global shortcuts (start/pause/resume, stop, show or hide the main window)
// as the settings store them ("ALT,s"), registered for one window on ui::GlobalHotkeys. The main
// window registers the stored ones at start-up; the options dialog replaces them all at once when
// it closes. On Qt's Wayland platform no client grabs keys: the stored values are asked of the
// desktop through its portal (PortalShortcuts) as preferred triggers, and a press arrives as the
// same WM_HOTKEY message. UI thread only.

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/GlobalHotkeys.h"
#include "ui/UiDefs.h"

class PortalShortcuts;

class AppHotkeys {
  public:
    // The WM_HOTKEY ids, in the order of the settings.
    enum Id : int { kPlay = 1, kStop = 2, kShowMain = 3 };
    // PLAY, STOP and SHOWMAIN values, in that order.
    using Shortcuts = std::array<std::string, 3>;

    explicit AppHotkeys(ui::WindowHandle window);
    ~AppHotkeys();
    AppHotkeys(const AppHotkeys&) = delete;
    AppHotkeys& operator=(const AppHotkeys&) = delete;

    static Shortcuts Stored();

    // Start-up: the stored values in order. A value whose modifier is not "alt", "ctrl" or
    // "shift", or whose key is empty, ends the chain: neither it nor the ones after it are
    // registered. A pair another program holds is logged by name and skipped; the rest register.
    void RegisterStored();

    // Whether the options dialog may keep `values`: the user's message when a key is empty or
    // does not start with a letter or digit, or when two values name one pair.
    static std::optional<QString> Check(const Shortcuts& values);

    // The options dialog's new values, registered together in place of the live ones: unchanged
    // and swapped pairs always pass. Refused (with the user's message; nothing changes and the
    // live keys stay) when Check refuses them or another program holds a pair. Without X11
    // hotkeys nothing is refused or registered; that is logged.
    std::optional<QString> Replace(const Shortcuts& values);

    // The pair registered for `id`, if any.
    std::optional<ui::GlobalHotkeys::Hotkey> Live(Id id) const { return live_[id - 1]; }

    // Where the desktop's portal binds our shortcuts: the triggers it assigned to PLAY, STOP
    // and SHOWMAIN, in that order (an empty one: none), once it has answered. nullopt where the
    // shortcuts are X11 key grabs, the desktop offers none, or it has not answered yet.
    std::optional<QStringList> DesktopTriggers() const;
    // Runs `then` whenever the desktop's answer or assignment changes (one at a time).
    void OnDesktopChange(std::function<void()> then) { desktopChanged_ = std::move(then); }

  private:
    // Registers `keys` (none for an empty slot). kTaken, with the refused pair in `taken` and
    // nothing registered, when another program holds one; kUnavailable without X11 hotkeys.
    ui::GlobalHotkeys::Result RegisterAll(
        const std::array<std::optional<ui::GlobalHotkeys::Hotkey>, 3>& keys, std::string* taken);
    void UnregisterAll();
    void BindThroughPortal(const Shortcuts& stored);

    ui::WindowHandle window_;
    std::array<std::optional<ui::GlobalHotkeys::Hotkey>, 3> live_;
    std::unique_ptr<PortalShortcuts> portal_;
    std::function<void()> desktopChanged_;
};
