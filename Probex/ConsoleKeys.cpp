/*
 * Waits up to the timeout for one byte on standard input and maps p/P, q/Q and end of input to
 * keys; any other byte gives None.
 */
#include "ConsoleKeys.h"

#include <poll.h>
#include <unistd.h>

namespace probex {

Key ReadKey(int timeoutMs) {
    pollfd pfd{0, POLLIN, 0};
    if (::poll(&pfd, 1, timeoutMs) <= 0) return Key::None;
    char c;
    const ssize_t n = ::read(0, &c, 1);
    if (n <= 0) return Key::Eof;
    if (c == 'p' || c == 'P') return Key::Pause;
    if (c == 'q' || c == 'Q') return Key::Quit;
    return Key::None;
}

}  // namespace probex
