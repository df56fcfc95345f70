#pragma once
// The desktop's shell actions: opening a file or folder with the program the desktop associates
// with it, and showing an item in the file manager. The recorder hands them to Tessel's
// DesktopHooks at start. UI thread only.

#include <QString>

namespace ui {

class DesktopServices {
  public:
    // Opens the local file or folder `path` through the desktop (a file URL given to xdg-open as
    // one argument; no shell reads it). False when no launcher could be started.
    static bool OpenWithSystem(const QString& path);

    // Asks the file manager to show `path` selected (org.freedesktop.FileManager1.ShowItems on
    // the session bus, without waiting for the answer). Without a session bus, or when no file
    // manager answers the call, the folder holding `path` is opened instead. False only when
    // that folder could not be opened at once.
    static bool ShowInFolder(const QString& path);

    // How long a file manager may take to answer (it may be started for the call first).
    static constexpr int kShowItemsTimeoutMs = 10000;
};

}  // namespace ui
