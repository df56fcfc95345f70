#pragma once
// The desktop operations Tessel offers (open with the associated program, show in the file
// manager, folder and file choosers) need the window toolkit, which Tessel must not include. The
// ui library fills this table at start with its Qt implementations; until then every operation
// fails (returns false or nothing). The functions are called on the caller's thread, which for
// the choosers must be the UI thread.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TesselExport.h"
#include "platform/WindowMessages.h"

namespace tessel {

// One entry of a file chooser's type list: a description and its patterns ("*.mp4;*.mkv").
using FileFilter = std::pair<std::wstring, std::wstring>;

// A desktop operation's failure that comes after it returned (the launcher ended with one);
// called on the UI thread.
using DesktopFailed = std::function<void()>;

struct DesktopHooks {
    // Opens a file or folder with the program the desktop associates with it. `path` is the
    // file's own bytes (a name need not be text). False when it could not start; `failed` later.
    std::function<bool(const std::string& path, DesktopFailed failed)> openWithSystem;
    // Opens the folder holding `path` in the file manager with the item selected (or just the
    // folder where the file manager cannot select). As above.
    std::function<bool(const std::string& path, DesktopFailed failed)> showInFolder;
    // A folder chooser owned by `owner`; empty when cancelled.
    std::function<std::wstring(platform::WindowHandle owner)> chooseDirectory;
    // An open-file chooser allowing several files; full paths in the chooser's order, none when
    // cancelled. `filterIndex` is 1-based, 0 for the first.
    std::function<std::vector<std::wstring>(
        platform::WindowHandle owner, const std::vector<FileFilter>& filters, int filterIndex)>
        selectFiles;
};

// Installs a copy of the table (nullptr removes it). Any thread.
TESSEL_API void SetDesktopHooks(const DesktopHooks* hooks);
// A copy of the installed table (empty functions when none is installed).
TESSEL_API DesktopHooks GetDesktopHooks();

}  // namespace tessel
