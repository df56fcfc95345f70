/*
 * A process-wide hook table guarded by a mutex: Set replaces it whole and Get returns a copy, so
 * hooks run without the lock held.
 */
#include "DesktopHooks.h"

#include <mutex>

namespace tessel {
namespace {

std::mutex g_mutex;
DesktopHooks g_hooks;  // guarded by g_mutex

}  // namespace

void SetDesktopHooks(const DesktopHooks* hooks) {
    std::lock_guard lock(g_mutex);
    g_hooks = hooks ? *hooks : DesktopHooks{};
}

DesktopHooks GetDesktopHooks() {
    std::lock_guard lock(g_mutex);
    return g_hooks;
}

}  // namespace tessel
