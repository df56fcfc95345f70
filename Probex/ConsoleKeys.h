#pragma once
// The one-letter commands Probex reads from standard input while it records.

namespace probex {

// 'p' pauses and resumes, 'q' stops; Eof: standard input has ended (which ends a recording only
// when it has no time limit).
enum class Key { None, Pause, Quit, Eof };

// Waits at most `timeoutMs` for a key on standard input.
Key ReadKey(int timeoutMs);

}  // namespace probex
