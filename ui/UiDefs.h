#pragma once
// Message numbers, window styles and result codes shared by every window of the framework.
// The numbers are the classic desktop ones, so the programs' own message tables read the same.

#include "platform/WindowMessages.h"

namespace ui {

using platform::LParam;
using platform::WindowHandle;
using platform::WParam;
using LRESULT = platform::LParam;

// Messages the framework itself delivers through HandleCustomMessage.
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_TIMER = 0x0113;   // wParam: the timer id
inline constexpr unsigned WM_HOTKEY = 0x0312;  // wParam: the hotkey id
inline constexpr unsigned WM_USER = 0x0400;
// Mouse messages a tray icon reports as lParam of its callback message.
inline constexpr unsigned WM_LBUTTONUP = 0x0202;
inline constexpr unsigned WM_LBUTTONDBLCLK = 0x0203;
inline constexpr unsigned WM_RBUTTONUP = 0x0205;
// A pop-up menu's chosen item (wParam: see CMenuWnd::ItemName).
inline constexpr unsigned WM_MENUCLICK = 1027;

// Modal results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Window kinds for Create; combine one kind with the extra flags.
enum WindowStyle : unsigned {
    UI_WNDSTYLE_FRAME = 0x0,   // an ordinary top-level window
    UI_WNDSTYLE_DIALOG = 0x1,  // a dialog over its parent
    UI_WNDSTYLE_CHILD = 0x2,   // a child area of its parent window
    UI_WNDSTYLE_POPUP = 0x3,   // a pop-up that closes when the user clicks outside it
    UI_WNDSTYLE_KINDMASK = 0xf,
    UI_WNDSTYLE_TOPMOST = 0x10,
    UI_WNDSTYLE_TOOL = 0x20,        // no task-bar entry
    UI_WNDSTYLE_NOACTIVATE = 0x40,  // never takes the focus
    // Placed and stacked by the program alone, never managed by a window manager (no frame, no
    // task-bar entry, no focus from it): overlays that must cover or mark exact pixels.
    UI_WNDSTYLE_OVERRIDE = 0x80
};

}  // namespace ui
