// What a downloaded update costs once its last byte is in: a 64 MiB Debian package checked
// (size, SHA-256, ar layout, control fields, version) and handed to the installer the desktop
// registers (a stand-in that only ends), beside `sha256sum` of the same file, each iteration
// measuring both, so "vs_sha256sum" is a ratio of one run on one machine state. Where the time
// goes is split into the check and the hand-over (finding the installer and starting it).
// Nothing of it is asserted; the update tests check what is handed over.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "DebPackages.h"
#include "TempHome.h"
#include "Tessel/UpdatePackage.h"
#include "Tessel/VersionInfo.h"
#include "update/InstallerHandOver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A private desktop whose only application for Debian packages is a stand-in installer that
// ends at once; the system's own lists are hidden.
void RegisterStandInInstaller(const std::string& root) {
    for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
        fs::create_directories(root + "/system-" + name);
        ::setenv(name, (root + "/system-" + name).c_str(), 1);
    }
    const std::string data = std::getenv("XDG_DATA_HOME");
    const std::string installer = root + "/installer.sh";
    testsupport::WriteFile(installer, "#!/bin/sh\nexit 0\n");
    fs::permissions(installer, fs::perms::owner_all);
    testsupport::WriteFile(data + "/applications/bench-installer.desktop",
                           "[Desktop Entry]\nType=Application\nName=Installer\nExec=" + installer +
                               " %f\nMimeType=" + InstallerHandOver::kPackageType +
                               ";\nNoDisplay=true\n");
    testsupport::WriteFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/mimeapps.list",
                           std::string("[Default Applications]\n") +
                               InstallerHandOver::kPackageType + "=bench-installer.desktop\n");
}

void BM_UpdateHandOver64MiB(benchmark::State& state) {
    testsupport::TempHome home({.user = true});
    RegisterStandInInstaller(home.Root());
    const std::string package = home.Root() + "/update.deb";
    if (!testsupport::MakeDebPackage(package, "capvane", "9.0.0.0", 64u << 20)) {
        state.SkipWithError("dpkg-deb could not build the package");
        return;
    }
    tessel::UpdateOffer offer;
    offer.version = "9.0.0.0";
    offer.url = "https://127.0.0.1/update.deb";
    offer.size = static_cast<std::int64_t>(fs::file_size(package));
    offer.sha256 = testsupport::Sha256Sum(package);
    const VersionInfo running(L"1.0.0.0");

    double check = 0, handOver = 0, sha256sum = 0;
    for (auto _ : state) {
        // The same steps, in the same order, as the download window's completion.
        auto start = Clock::now();
        const auto verdict = tessel::UpdatePackage::Verify(package, offer, "capvane", running);
        check += Since(start);
        const auto handStart = Clock::now();
        const bool handed =
            verdict == tessel::UpdatePackage::Verdict::kGood &&
            !InstallerHandOver::FindInstaller().empty() &&
            InstallerHandOver::Launch(package) == InstallerHandOver::Outcome::kStarted;
        handOver += Since(handStart);
        if (!handed) {
            state.SkipWithError("the package was not handed over");
            return;
        }
        start = Clock::now();
        const bool summed = !testsupport::Sha256Sum(package).empty();
        sha256sum += Since(start);
        if (!summed) {
            state.SkipWithError("sha256sum failed");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["check_s"] = check / n;
    state.counters["hand_over_s"] = handOver / n;
    state.counters["sha256sum_s"] = sha256sum / n;
    state.counters["vs_sha256sum"] = (check + handOver) / sha256sum;
    state.SetBytesProcessed(static_cast<std::int64_t>(n) * offer.size);
}
BENCHMARK(BM_UpdateHandOver64MiB)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
