#pragma once
// Queries about the machine. Any thread.

#include <string>

#include "TesselExport.h"

// The hardware address of the first network interface (in the system's order) that has one and
// is neither the loopback nor all zeros, as upper-case two-digit hexadecimal bytes joined by "-"
// ("00-1A-2B-3C-4D-5E"); empty when there is none.
TESSEL_API std::string GetMac();

// The system's name and version for the server's statistics: "<ID> <VERSION_ID>" of os-release
// ("debian 12"), the kernel's release when the system names no version; never empty.
TESSEL_API std::string SystemVersionText();

// True for a 32-bit build of the program running on a 64-bit kernel.
TESSEL_API bool Is64BitSystem();

// Windows filtered which messages a window accepts; here every window accepts every message,
// so allowing or removing one always succeeds (1).
TESSEL_API int ChangeWndMessageFilterOk(unsigned int message, int allow);
