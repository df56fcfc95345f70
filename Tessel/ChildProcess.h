#pragma once
// Running a helper program to its end from a command string (split by the Windows command-line
// rules, started without a shell, no window). Both block the calling thread until the child
// ends, so they are for short helpers, never for the recorder.

#include <string>

#include "TesselExport.h"

// Runs the command; with output >= 0 (a descriptor) the child's standard output and error go
// there. Returns 0 after the child ended, 2 when it could not be started, 3 when its end could
// not be observed. The second argument is unused.
TESSEL_API int CreateHiddenWindowProcess(const std::wstring& commandLine, void* unused = nullptr,
                                         int output = -1);

// Runs the command and returns what it wrote to standard output and error, at most 4096 bytes
// (read while it runs, so a talkative child never blocks), as wide text; empty when it could not
// be started.
TESSEL_API std::wstring CreateProcessWithReturnedData(const std::wstring& commandLine);
