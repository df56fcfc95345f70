#pragma once
// The desktop's shell actions: opening a file or folder with the program the desktop associates
// with it, and showing an item in the file manager. The recorder hands them to Tessel's
// DesktopHooks at start. UI thread only.
//
// Paths are the file's own bytes: a name need not be valid UTF-8, and a text conversion would
// replace what it cannot read and so name another file. They reach the launcher and the file
// manager as file URLs, each byte outside the URL's plain characters percent-encoded.
//
// The launcher (xdg-open) is started without a shell and without waiting for it: for its first
// kLaunchPatienceMs it is watched from the event loop, and an end with a failure then (no
// application for the file, one that could not start) calls `failed`. Still running after that,
// it is let go (it may be the application itself, which outlives us).

#include <QString>
#include <functional>
#include <string>

namespace ui {

class DesktopServices {
  public:
    // A failure that comes after the call returned; called on the UI thread, at most once.
    using Failed = std::function<void()>;

    // Opens the local file or folder `path` through the desktop (a file URL given to xdg-open as
    // one argument). False when no launcher could be started; `failed` when it fails later.
    static bool OpenWithSystem(const std::string& path, Failed failed = {});

    // Asks the file manager to show `path` selected (org.freedesktop.FileManager1.ShowItems on
    // the session bus, without waiting for the answer). Without a session bus, or when no file
    // manager answers the call, the folder holding `path` is opened instead. False when that
    // folder could not be opened at once; `failed` when it fails later.
    static bool ShowInFolder(const std::string& path, Failed failed = {});

    // "file://" and `path` made absolute, percent-encoded byte by byte.
    static QString FileUrl(const std::string& path);

    // How long a file manager may take to answer (it may be started for the call first).
    static constexpr int kShowItemsTimeoutMs = 10000;
    // How long a launcher's failure is waited for.
    static constexpr int kLaunchPatienceMs = 1500;
};

}  // namespace ui
