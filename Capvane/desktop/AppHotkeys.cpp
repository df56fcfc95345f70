/*
 * Registers the three shortcuts for one window, either as key grabs on ui::GlobalHotkeys or, under
 * Wayland, as portal shortcuts whose presses are posted back as WM_HOTKEY with the same ids. live_
 * mirrors what is grabbed, slot i for id kPlay + i, and UnregisterAll clears both the grabs and
 * live_. Replace validates with Check, drops the live grabs, registers the new set and restores
 * the previous set if another program holds a pair. Once made, the portal object stays until
 * destruction; RegisterStored does not rebuild it.
 */
#include "desktop/AppHotkeys.h"

#include <cctype>

#include "app/CLogs.h"
#include "desktop/PortalShortcuts.h"
#include "platform/WindowMessages.h"
#include "settings/SettingsStore.h"
#include "ui/WaylandWindow.h"

namespace {

using ui::GlobalHotkeys;
using Keys = std::array<std::optional<GlobalHotkeys::Hotkey>, 3>;

// Used only in log lines, in slot order.
constexpr const char* kNames[] = {"PLAY", "STOP", "SHOWMAIN"};
// The ids the desktop keeps our shortcuts by, and what it shows for them.
constexpr const char* kPortalIds[] = {"play", "stop", "showmain"};
// What the desktop shows beside each portal shortcut, in slot order.
constexpr const char* kDescriptions[] = {"开始/暂停/继续录制", "停止录制", "显示/隐藏主窗口"};

// The key part: its first character must be a letter or a digit (X keysyms of the same name).
bool KeyIsLetterOrDigit(const std::string& value) {
    const size_t comma = value.find(',');
    // No comma, or nothing after it, fails: "ALT," and "s" both give false.
    if (comma == std::string::npos || comma + 1 >= value.size()) return false;
    const auto first = static_cast<unsigned char>(value[comma + 1]);
    // ASCII only: a UTF-8 lead byte of 0x80 or above fails before isalnum sees it, so "ALT,é" is
    // refused.
    return first < 0x80 && std::isalnum(first);
}

QString TakenMessage(const std::string& pair) {
    return QStringLiteral("快捷键“") + QString::fromStdString(pair) +
           QStringLiteral("”已被占用，请更换");
}

}  // namespace

AppHotkeys::AppHotkeys(ui::WindowHandle window) : window_(window) {}

AppHotkeys::~AppHotkeys() {
    // The portal, whose change callback captures this, is destroyed before the grabs are released.
    portal_.reset();
    UnregisterAll();
}

void AppHotkeys::BindThroughPortal(const Shortcuts& stored) {
    std::vector<PortalShortcuts::Shortcut> shortcuts;
    for (int i = 0; i < 3; ++i)
        shortcuts.push_back({kPortalIds[i], QString::fromUtf8(kDescriptions[i]),
                             PortalShortcuts::PreferredTrigger(QString::fromStdString(stored[i]))});
    portal_ = std::make_unique<PortalShortcuts>(
        std::move(shortcuts),
        // Through the window's queue, as a key grab's press comes.
        [window = window_](int index) {
            // index is the shortcut's slot, so 0 posts kPlay and 2 posts kShowMain.
            platform::PostMessage(window, ui::WM_HOTKEY, static_cast<platform::WParam>(kPlay + index),
                                  0);
        },
        [this] {
            if (desktopChanged_) desktopChanged_();
        });
}

std::optional<QStringList> AppHotkeys::DesktopTriggers() const {
    // nullopt until the portal reports kBound.
    if (!portal_ || portal_->GetState() != PortalShortcuts::State::kBound) return std::nullopt;
    return portal_->Triggers();
}

AppHotkeys::Shortcuts AppHotkeys::Stored() {
    SettingsStore settings;
    return {settings.GetShortcutPlay(), settings.GetShortcutStop(), settings.GetShortcutShowMain()};
}

void AppHotkeys::UnregisterAll() {
    for (int id = kPlay; id <= kShowMain; ++id) {
        GlobalHotkeys::Instance().Unregister(window_, id);
        // Ids 1 to 3 map to slots 0 to 2.
        live_[id - 1].reset();
    }
}

void AppHotkeys::RegisterStored() {
    UnregisterAll();
    const Shortcuts stored = Stored();
    // The desktop keeps what it assigned by our ids; the session asks once per run.
    if (ui::wayland::Active()) {
        // Made only on the first call; later calls keep the bound portal.
        if (!portal_) BindThroughPortal(stored);
        return;
    }
    for (int i = 0; i < 3; ++i) {
        const auto hotkey = GlobalHotkeys::Parse(stored[i]);
        if (!hotkey) {
            CAPVANE_LOG(std::string("hotkeys from ") + kNames[i] + " on not registered: \"" +
                        stored[i] + "\"");
            // An unparsable value ends the loop: with STOP unparsable, PLAY stays registered and
            // SHOWMAIN is never tried.
            return;
        }
        switch (GlobalHotkeys::Instance().Register(window_, kPlay + i, *hotkey)) {
            case GlobalHotkeys::Result::kOk:
                live_[i] = hotkey;
                break;
            case GlobalHotkeys::Result::kTaken:
                CAPVANE_LOG_ALWAYS("hotkey " + GlobalHotkeys::Name(*hotkey) + " (" + kNames[i] +
                                   ") is held by another program; not registered");
                break;
            case GlobalHotkeys::Result::kInvalid:
                CAPVANE_LOG_ALWAYS("hotkey " + GlobalHotkeys::Name(*hotkey) + " (" + kNames[i] +
                                   ") has no key in the keyboard map; not registered");
                break;
            case GlobalHotkeys::Result::kUnavailable:
                CAPVANE_LOG_ALWAYS("no global hotkeys on this display");
                // Without key grabs on this display the later slots are not tried.
                return;
        }
    }
}

ui::GlobalHotkeys::Result AppHotkeys::RegisterAll(const Keys& keys, std::string* taken) {
    for (int i = 0; i < 3; ++i) {
        // Empty slots are skipped and keep no live_ entry.
        if (!keys[i]) continue;
        const auto result = GlobalHotkeys::Instance().Register(window_, kPlay + i, *keys[i]);
        switch (result) {
            case GlobalHotkeys::Result::kOk:
                live_[i] = keys[i];
                break;
            case GlobalHotkeys::Result::kInvalid:
                CAPVANE_LOG_ALWAYS("hotkey " + GlobalHotkeys::Name(*keys[i]) +
                                   " has no key in the keyboard map; not registered");
                break;
            case GlobalHotkeys::Result::kTaken:
                if (taken) *taken = GlobalHotkeys::Name(*keys[i]);
                // A taken pair undoes every grab made so far, including earlier slots of this
                // call, and empties live_.
                UnregisterAll();
                return result;
            case GlobalHotkeys::Result::kUnavailable:
                CAPVANE_LOG_ALWAYS("no global hotkeys on this display; shortcuts not registered");
                return result;
        }
    }
    return GlobalHotkeys::Result::kOk;
}

std::optional<QString> AppHotkeys::Check(const Shortcuts& values) {
    Keys wanted;
    for (int i = 0; i < 3; ++i) {
        wanted[i] = GlobalHotkeys::Parse(values[i]);
        // Each value must parse and have a letter or digit key. A repeat of an earlier slot is
        // reported as taken: PLAY and STOP both "ALT,s" gives the taken message for that pair.
        if (!wanted[i] || !KeyIsLetterOrDigit(values[i]))
            return QStringLiteral("快捷键请使用字母或数字");
        for (int j = 0; j < i; ++j)
            if (wanted[j] == wanted[i]) return TakenMessage(GlobalHotkeys::Name(*wanted[i]));
    }
    return std::nullopt;
}

std::optional<QString> AppHotkeys::Replace(const Shortcuts& values) {
    if (auto refusal = Check(values)) return refusal;
    Keys wanted;
    for (int i = 0; i < 3; ++i) wanted[i] = GlobalHotkeys::Parse(values[i]);
    // Copied before UnregisterAll empties live_. Swapped pairs pass because every old grab is gone
    // before any new one registers.
    const Keys previous = live_;
    UnregisterAll();
    std::string taken;
    // Anything but kTaken is accepted, including kUnavailable where nothing was registered.
    if (RegisterAll(wanted, &taken) != GlobalHotkeys::Result::kTaken) return std::nullopt;
    // The old keys were ours a moment ago, so they come back.
    RegisterAll(previous, nullptr);
    return TakenMessage(taken);
}
