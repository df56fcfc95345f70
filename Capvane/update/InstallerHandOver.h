#pragma once
// Hands a verified update package to the application the desktop registers for Debian packages
// (a software centre, gdebi, …), which asks for administrator rights itself: Capvane never
// elevates, runs or unpacks the package, nor writes into its own installation.
//   xdg-mime query default application/vnd.debian.binary-package   → is there an installer?
//   xdg-open <package>                                               → start it
// Both run as children without a shell; xdg-open is let go (platform::Process::Release), so the
// installer goes on after Capvane has ended. Any thread; both block for at most a few seconds.

#include <string>

namespace InstallerHandOver {

inline constexpr const char* kPackageType = "application/vnd.debian.binary-package";

// The desktop file of the registered installer ("gdebi.desktop"); empty when there is none or
// xdg-mime cannot tell.
std::string FindInstaller();

enum class Outcome { kStarted, kStartFailed };

// Opens `package` with xdg-open. kStartFailed when xdg-open is missing or cannot start, or ends
// with a failure within `patienceMs` (no application, an application that did not start); a
// start still running then, or ended well, is kStarted.
Outcome Launch(const std::string& package, int patienceMs = 1500);

}  // namespace InstallerHandOver
