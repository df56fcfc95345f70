#pragma once
// For the targets whose readers write files back: fsync only matters when the machine itself
// goes down, and on a busy disk it would make each run wait for it. This program's own fsync
// comes first in symbol lookup, so the stores write and rename exactly as they do, unsynced.
// Include it in one file of a target only.

extern "C" int fsync(int) { return 0; }
