/*
 * Runs xdg-mime and xdg-open as child processes, each without input, to find and start the
 * desktop's handler for the package type. FindInstaller collects xdg-mime's output until more than
 * 4096 bytes have arrived or reading stops. It gives the child five seconds to end and accepts
 * only one line ending in ".desktop". Launch starts xdg-open, which may outlive us, and watches it
 * for patienceMs. Only a non-zero exit code within that time counts as a failure.
 */
#include "update/InstallerHandOver.h"

#include "app/CLogs.h"
#include "platform/Paths.h"
#include "platform/Process.h"

namespace InstallerHandOver {

std::string FindInstaller() {
    const std::string xdgMime = platform::FindInPath("xdg-mime");
    if (xdgMime.empty()) return {};
    platform::Process query;
    platform::ProcessOptions options;
    options.pipeInput = false;
    if (query.Start(xdgMime, {"query", "default", kPackageType}, options) != 0) return {};
    std::string output;
    char buffer[1024];
    // Each read waits up to 5000 ms, and a zero or negative count ends the loop. The 4096 cap
    // bounds the output a misbehaving child can make us hold.
    for (long n; (n = query.ReadOutput(buffer, sizeof buffer, 5000)) > 0;) {
        output.append(buffer, std::size_t(n));
        if (output.size() > 4096) break;
    }
    // A child still running after five seconds is killed, and there is no answer.
    if (!query.Wait(5000)) {
        query.Kill();
        return {};
    }
    // One desktop file name on one line; anything else (a warning, nothing) is no answer.
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    const std::string suffix = ".desktop";
    // Example: "gdebi.desktop\n" trims to 13 characters, more than 8, and ends with the suffix, so
    // it is returned. A bare ".desktop" fails the <= test.
    if (query.ExitCode() != 0 || output.find('\n') != std::string::npos ||
        output.size() <= suffix.size() ||
        output.compare(output.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    return output;
}

Outcome Launch(const std::string& package, int patienceMs) {
    const std::string xdgOpen = platform::FindInPath("xdg-open");
    if (xdgOpen.empty()) return Outcome::kStartFailed;
    platform::Process open;
    platform::ProcessOptions options;
    options.pipeInput = false;
    options.captureOutput = false;
    options.deathSignal = 0;  // the installer outlives us
    if (const int error = open.Start(xdgOpen, {package}, options); error != 0) {
        CAPVANE_LOG_ALWAYS("update: xdg-open cannot start: errno " + std::to_string(error));
        return Outcome::kStartFailed;
    }
    // Wait is false when xdg-open is still running after patienceMs. That case, like exit code 0,
    // counts as started.
    if (open.Wait(patienceMs) && open.ExitCode() != 0) {
        CAPVANE_LOG_ALWAYS("update: xdg-open failed with " + std::to_string(open.ExitCode()));
        return Outcome::kStartFailed;
    }
    open.Release();
    return Outcome::kStarted;
}

}  // namespace InstallerHandOver
