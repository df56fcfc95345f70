#pragma once
// Debian packages made for the update tests and benchmarks with the system's dpkg-deb, and the
// SHA-256 of a file by sha256sum (the tool a user would check it with), both run without a shell.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "MediaTools.h"

namespace testsupport {

// Builds `path`: package `name` at `version` holding one file of `payloadBytes` random bytes
// (random, so that compression cannot shrink it). False when dpkg-deb failed.
inline bool MakeDebPackage(const std::string& path, const std::string& name,
                           const std::string& version, std::size_t payloadBytes = 4096) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::path(path).parent_path() / (fs::path(path).filename().string() + ".d");
    fs::remove_all(root);
    fs::create_directories(root / "DEBIAN");
    fs::create_directories(root / "usr/share" / name);
    std::ofstream(root / "DEBIAN/control")
        << "Package: " << name << "\nVersion: " << version
        << "\nArchitecture: all\nMaintainer: Tests <tests@capvane.invalid>\n"
           "Description: a package for the update tests\n";
    {
        std::ofstream payload(root / "usr/share" / name / "payload.bin", std::ios::binary);
        std::mt19937_64 random(payloadBytes);
        std::string chunk(1 << 16, '\0');
        for (std::size_t left = payloadBytes; left > 0;) {
            for (std::size_t i = 0; i < chunk.size(); i += 8) {
                const auto v = random();
                for (int b = 0; b < 8; ++b) chunk[i + b] = char(v >> (8 * b));
            }
            const std::size_t n = std::min(left, chunk.size());
            payload.write(chunk.data(), std::streamsize(n));
            left -= n;
        }
    }
    const auto result = testtools::RunTool(
        "dpkg-deb", {"--root-owner-group", "-Zgzip", "-z1", "--build", root.string(), path});
    fs::remove_all(root);
    const bool made = result.exitCode == 0 && fs::exists(path);
    // What dpkg-deb said, for a failure seen once and not again.
    if (!made)
        std::fprintf(stderr, "dpkg-deb exited %d: %s\n", result.exitCode, result.output.c_str());
    return made;
}

// The lower-case hexadecimal SHA-256 of the file, by sha256sum; empty on failure.
inline std::string Sha256Sum(const std::string& path) {
    const auto result = testtools::RunTool("sha256sum", {"-b", path});
    if (result.exitCode != 0 || result.output.size() < 64) return {};
    return result.output.substr(0, 64);
}

}  // namespace testsupport
