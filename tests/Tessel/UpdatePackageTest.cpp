// The checks an update package passes before it may reach the installer, against packages made
// by dpkg-deb and checksums by sha256sum.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "DebPackages.h"
#include "Tessel/UpdatePackage.h"
#include "TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using tessel::UpdateOffer;
using tessel::UpdatePackage;
using Verdict = UpdatePackage::Verdict;

const VersionInfo kRunning(L"1.0.0.0");

TEST(UpdatePackage, VersionsAreFourNumbersAndNothingElse) {
    const struct {
        const char* text;
        bool ok;
        int major, minor, aux, maintenance;
    } rows[] = {
        {"1.0.0.1", true, 1, 0, 0, 1},
        {"2", true, 2, 0, 0, 0},
        {"65535.0.0.300", true, 65535, 0, 0, 300},
        {"1.2.3.4.5", false, 0, 0, 0, 0},
        {"65536", false, 0, 0, 0, 0},
        {"1.0.0.1-1", false, 0, 0, 0, 0},
        {"1..2", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {" 1.0", false, 0, 0, 0, 0},
        {"1.0.", false, 0, 0, 0, 0},
        {"v1.0", false, 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        const auto version = UpdatePackage::ParseVersion(row.text);
        // ASSERT ends the test at the first row whose acceptance differs, so no numbers are
        // compared for a version that should not exist.
        ASSERT_EQ(version.has_value(), row.ok) << row.text;
        // The zeros in rows that fail are only filler and are never compared.
        if (!version) continue;
        EXPECT_EQ(version->Major(), row.major) << row.text;
        EXPECT_EQ(version->Minor(), row.minor) << row.text;
        EXPECT_EQ(version->Aux(), row.aux) << row.text;
        EXPECT_EQ(version->Maintenance(), row.maintenance) << row.text;
    }
}

// The offer with every field valid is the baseline, and each spoiler changes one field, so a
// failure points at a single rule. The version must be newer than the running one, the URL must be
// http or https, the size must be known (-1 counts as none), and the checksum must be 64 hex
// digits.
TEST(UpdatePackage, OnlyAnOfferWithEverythingToCheckIsCheckable) {
    const UpdateOffer good{.version = "1.0.0.1",
                           .url = "https://example.com/capvane.deb",
                           .size = 10,
                           .sha256 = std::string(64, 'a')};
    EXPECT_TRUE(UpdatePackage::IsCheckable(good, kRunning));
    // The last two spoilers give a checksum one character short, and one of the right length (63 +
    // 1 = 64) whose last character is not a hex digit.
    const std::function<void(UpdateOffer&)> spoil[] = {
        [](UpdateOffer& o) { o.version = "1.0.0.0"; },        // not newer
        [](UpdateOffer& o) { o.version = "0.9"; },            // older
        [](UpdateOffer& o) { o.url = "file:///tmp/x.deb"; },  // not http(s)
        [](UpdateOffer& o) { o.size = -1; },                  // no size
        [](UpdateOffer& o) { o.sha256.clear(); },             // no checksum
        [](UpdateOffer& o) { o.sha256 = std::string(63, 'a'); },
        [](UpdateOffer& o) { o.sha256 = std::string(63, 'a') + "g"; },
    };
    for (std::size_t i = 0; i < std::size(spoil); ++i) {
        // A fresh copy for each spoiler keeps the changes from piling up.
        UpdateOffer offer = good;
        spoil[i](offer);
        EXPECT_FALSE(UpdatePackage::IsCheckable(offer, kRunning)) << i;
    }
}

// Each row spoils one thing of a good package or of its offer; only the untouched one passes.
struct PackageCase {
    // Becomes the test's name suffix through the namer at the end of INSTANTIATE_TEST_SUITE_P.
    std::string name;
    // Gets both the package path and the offer, so a row can change the file, the offer or both.
    std::function<void(const std::string& path, UpdateOffer& offer)> spoil;
    Verdict verdict;
};
class Packages : public testing::TestWithParam<PackageCase> {};

TEST_P(Packages, PassOnlyWhenEverythingMatches) {
    const std::string path = testenv::Home() + "/update.deb";
    ASSERT_TRUE(testsupport::MakeDebPackage(path, "capvane", "1.0.0.1"));
    UpdateOffer offer{.version = "1.0.0.1",
                      .url = "http://127.0.0.1/update.deb",
                      .size = std::int64_t(fs::file_size(path)),
                      .sha256 = testsupport::Sha256Sum(path)};
    // sha256sum's digest is 64 hex characters; this guard means a spoiler that edits sha256[0]
    // works on a real digest.
    ASSERT_EQ(offer.sha256.size(), 64u);
    GetParam().spoil(path, offer);
    // Verify runs a second time only so that a mismatch prints the verdict in words.
    EXPECT_EQ(UpdatePackage::Verify(path, offer, "capvane", kRunning), GetParam().verdict)
        << UpdatePackage::Words(UpdatePackage::Verify(path, offer, "capvane", kRunning));
}

// Replaces the file by `text`, with an offer that matches it exactly.
void Replace(const std::string& path, UpdateOffer& offer, const std::string& text) {
    // trunc leaves no tail of the longer package behind the text. The temporary stream is closed
    // at the end of the statement, before Sha256Sum reads the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    offer.size = std::int64_t(text.size());
    offer.sha256 = testsupport::Sha256Sum(path);
}

// One member of an "ar" archive: its 60-byte header, then its body.
std::string ArMember(const std::string& name, const std::string& body) {
    // 61 bytes, because snprintf adds a terminating NUL after the 60 header bytes and only 60 are
    // kept. The fields take 16 (name with "/"), 12, 6, 6, 8 and 10 bytes, then the backquote and
    // newline: 16+12+6+6+8+10+2 = 60.
    char header[61];
    std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", (name + "/").c_str(),
                  "0", "0", "0", "644", body.size());
    return std::string(header, 60) + body;
}

// The namer returns each row's name, so results read as
// Cases/Packages.PassOnlyWhenEverythingMatches/Good and so on.
INSTANTIATE_TEST_SUITE_P(
    Cases, Packages,
    testing::Values(
        PackageCase{"Good", [](const std::string&, UpdateOffer&) {}, Verdict::kGood},
        PackageCase{"UpperCaseChecksum",
                    [](const std::string&, UpdateOffer& o) {
                        // Upper-case hex digits still give kGood, so the checksum comparison
                        // ignores case.
                        for (char& c : o.sha256) c = char(std::toupper(c));
                    },
                    Verdict::kGood},
        PackageCase{"WrongSize", [](const std::string&, UpdateOffer& o) { o.size += 1; },
                    Verdict::kWrongSize},
        PackageCase{"NoSize", [](const std::string&, UpdateOffer& o) { o.size = -1; },
                    Verdict::kWrongSize},
        PackageCase{"WrongChecksum",
                    [](const std::string&, UpdateOffer& o) {
                        // Flips the first digit between '0' and '1', so the digest changes
                        // whatever its first character was.
                        o.sha256[0] = o.sha256[0] == '0' ? '1' : '0';
                    },
                    Verdict::kWrongChecksum},
        PackageCase{"NoChecksum", [](const std::string&, UpdateOffer& o) { o.sha256.clear(); },
                    Verdict::kWrongChecksum},
        PackageCase{"CutShort",
                    [](const std::string& path, UpdateOffer&) {
                        // The offer keeps the old size, so size and checksum are both wrong. The
                        // verdict is kWrongSize, so the size is reported ahead of the checksum.
                        fs::resize_file(path, fs::file_size(path) / 2);
                    },
                    Verdict::kWrongSize},
        PackageCase{"ScriptWithItsChecksum",
                    [](const std::string& path, UpdateOffer& o) {
                        // Size and checksum match this text, so only the content check can refuse
                        // a file that is not an archive at all.
                        Replace(path, o, "#!/bin/sh\nrm -rf \"$HOME\"\n");
                    },
                    Verdict::kNotAPackage},
        PackageCase{"ArchiveOfOtherFiles",
                    [](const std::string& path, UpdateOffer& o) {
                        // A valid ar header with one ordinary member, matching its offer, is still
                        // refused because it is not a package.
                        Replace(path, o, "!<arch>\n" + ArMember("readme", "abc\n"));
                    },
                    Verdict::kNotAPackage},
        PackageCase{"TruncatedArchiveWithItsChecksum",
                    [](const std::string& path, UpdateOffer& o) {
                        // Dropping the last 100 bytes and then matching the offer leaves a damaged
                        // archive that only the content check can refuse.
                        fs::resize_file(path, fs::file_size(path) - 100);
                        o.size = std::int64_t(fs::file_size(path));
                        o.sha256 = testsupport::Sha256Sum(path);
                    },
                    Verdict::kNotAPackage},
        PackageCase{"OtherPackage",
                    [](const std::string& path, UpdateOffer& o) {
                        // A well-formed package of the same version and matching offer, differing
                        // only in its name.
                        ASSERT_TRUE(testsupport::MakeDebPackage(path, "other", "1.0.0.1"));
                        o.size = std::int64_t(fs::file_size(path));
                        o.sha256 = testsupport::Sha256Sum(path);
                    },
                    Verdict::kWrongPackage},
        PackageCase{"OtherVersionInside",
                    [](const std::string&, UpdateOffer& o) { o.version = "1.0.0.2"; },
                    Verdict::kWrongPackage},
        PackageCase{"NotNewer",
                    [](const std::string& path, UpdateOffer& o) {
                        ASSERT_TRUE(testsupport::MakeDebPackage(path, "capvane", "1.0.0.0"));
                        o.version = "1.0.0.0";
                        o.size = std::int64_t(fs::file_size(path));
                        o.sha256 = testsupport::Sha256Sum(path);
                    },
                    Verdict::kNotNewer},
        PackageCase{"Missing", [](const std::string& path, UpdateOffer&) { fs::remove(path); },
                    Verdict::kUnreadable}),
    [](const auto& info) { return info.param.name; });

// 3 << 20 is 3145728 bytes of 'x' followed by "end", so a digest that stopped early or skipped the
// tail would not match sha256sum's.
TEST(UpdatePackage, ChecksumIsSha256sums) {
    const std::string path = testenv::Home() + "/data.bin";
    testenv::WriteFile(path, std::string(3 << 20, 'x') + "end");
    EXPECT_EQ(UpdatePackage::Sha256File(path), testsupport::Sha256Sum(path));
    // A file that cannot be opened gives the empty string rather than a digest.
    EXPECT_EQ(UpdatePackage::Sha256File(testenv::Home() + "/none"), "");
}

}  // namespace
