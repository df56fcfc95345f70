// Downloads: saved whole and private, reported with progress, refused or cancelled without a file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "HttpActionFixture.h"
#include "Tessel/DownloadSaver.h"
#include "TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using httptest::HttpActionTest;
using httptest::kInstaller;
using testsupport::Message;

// A 500 ms total timeout ends the stalled transfer. PullPackage must still hand back an id within
// one second, so the fetch cannot run on the caller's thread.
TEST_F(HttpActionTest, ASlowServerNeverBlocksTheCaller) {
    Http::RouterLimits limits;
    limits.totalTimeoutMs = 500;
    router_.Limits(limits);
    const auto start = std::chrono::steady_clock::now();
    const auto id =
        action_->PullPackage(1, PACKAGE_AVATAR, server_.Base() + "files/stall", "a.png");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_NE(id, HttpAction::kNoRequest);
    WaitIdle();
    Message m;
    // A zero limit makes Take look only at what is already queued, after WaitIdle.
    EXPECT_FALSE(sink_.Take(MSG_DOWNLOAD_DONE, m, 0ms));
    EXPECT_FALSE(fs::exists(tessel::DownloadSaver::Folder() + "/a.png"));
}

// The percent-encoded query must reach the server byte for byte, with %2B neither decoded nor
// encoded again.
TEST_F(HttpActionTest, ImageLinksAreFetchedUnchangedAndOnlyOverHttp) {
    action_->GetWxImage(1, 1300, server_.Base() + "image?ticket=a%2Bb&x=1");
    Message m;
    ASSERT_TRUE(sink_.Take(1300, m));
    EXPECT_EQ(m.lParam, -1);
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].target, "/image?ticket=a%2Bb&x=1");

    action_->GetWxImage(1, 1300, "file:///etc/passwd");
    action_->GetWxImage(1, 1300, "ftp://127.0.0.1/x");
    WaitIdle();
    EXPECT_EQ(Requests().size(), 1u);
    // The file: and ftp: links add no request and post no message at all, not even a failure.
    EXPECT_TRUE(sink_.Drain().empty());
}

// The expected size given equals the installer's length, so the size check passes and the file is
// saved.
TEST_F(HttpActionTest, ADownloadIsSavedCheckedAndReportedWithProgress) {
    const auto id =
        action_->PullPackage(1, PACKAGE_UPDATE, server_.Base() + "files/update.exe", "update.exe",
                             static_cast<std::int64_t>(kInstaller.size()));
    ASSERT_NE(id, HttpAction::kNoRequest);
    Message done;
    ASSERT_TRUE(sink_.Take(MSG_DOWNLOAD_DONE, done));
    EXPECT_EQ(done.lParam, PACKAGE_UPDATE);
    // The path string is held in the message's payload, so it stays valid only as long as done
    // does.
    auto* path = reinterpret_cast<std::string*>(done.wParam);
    const std::string folder = tessel::DownloadSaver::Folder();
    EXPECT_EQ(*path, folder + "/update.exe");
    EXPECT_EQ(testenv::ReadFile(*path), kInstaller);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits: the folder must be 0700 and the file 0600.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No name containing ".tmp." may remain, so no intermediate file survives a finished download.
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos);

    // Progress: each message its own record; the last one saw the whole length.
    std::vector<ProgressInfo*> progress;
    const auto drained = sink_.Drain();  // keeps the payloads alive
    for (const Message& m : drained) {
        // The done message was already taken, so everything left must be progress, with lParam 0.
        ASSERT_EQ(m.message, MSG_DOWNLOAD_PROGRESS);
        EXPECT_EQ(m.lParam, 0);
        progress.push_back(reinterpret_cast<ProgressInfo*>(m.wParam));
    }
    ASSERT_FALSE(progress.empty());
    // Neighbouring pointers differ, so each progress message carries its own ProgressInfo and
    // never a reused one.
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_NE(progress[i], progress[i - 1]);
    EXPECT_EQ(progress.back()->downloaded, static_cast<double>(kInstaller.size()));
    EXPECT_EQ(progress.back()->total, static_cast<double>(kInstaller.size()));
    WaitIdle();
    EXPECT_FALSE(action_->CancelRequest(id));  // finished: harmless
}

// The two done messages may come in either order, so the loop matches each path by its package
// kind in lParam, not by arrival order.
TEST_F(HttpActionTest, TwoDownloadsEachCarryTheirOwnPath) {
    action_->PullPackage(1, PACKAGE_AVATAR, server_.Base() + "files/update.exe", "avatar.png");
    action_->PullPackage(2, PACKAGE_LOGIN_QRCODE, server_.Base() + "files/update.exe", "qr.png");
    Message first, second;
    ASSERT_TRUE(sink_.Take(MSG_DOWNLOAD_DONE, first));
    ASSERT_TRUE(sink_.Take(MSG_DOWNLOAD_DONE, second));
    auto* a = reinterpret_cast<std::string*>(first.wParam);
    auto* b = reinterpret_cast<std::string*>(second.wParam);
    EXPECT_NE(a, b);
    EXPECT_NE(*a, *b);
    for (const Message* m : {&first, &second}) {
        const auto* p = reinterpret_cast<std::string*>(m->wParam);
        EXPECT_EQ(*p, tessel::DownloadSaver::Folder() +
                          (m->lParam == PACKAGE_AVATAR ? "/avatar.png" : "/qr.png"));
    }
}

// name becomes the suffix of the test name, path is appended to the server base, file is the name
// to save under, and expected is the size passed to PullPackage.
struct FailedDownload {
    std::string name, path, file;
    std::int64_t expected;
};
class DownloadsNotSaved : public HttpActionTest,
                          public testing::WithParamInterface<FailedDownload> {};

// A refusal that comes from the reply still gets a request id. The failure message carries the
// file name and the package kind, and afterwards there is neither the file nor any ".tmp."
// leftover.
TEST_P(DownloadsNotSaved, ReportTheFailureAndLeaveNoFile) {
    const auto id = action_->PullPackage(1, PACKAGE_UPDATE, server_.Base() + GetParam().path,
                                         GetParam().file, GetParam().expected);
    ASSERT_NE(id, HttpAction::kNoRequest);
    Message failed;
    ASSERT_TRUE(sink_.Take(MSG_DOWNLOAD_FAILED, failed));
    const auto* failure = reinterpret_cast<DownloadFailure*>(failed.wParam);
    EXPECT_EQ(failure->fileName, GetParam().file);
    EXPECT_EQ(failure->error, L"服务器异常");  // the server answered, but not with the file
    EXPECT_EQ(failed.lParam, PACKAGE_UPDATE);
    WaitIdle();
    Message m;
    EXPECT_FALSE(sink_.Take(MSG_DOWNLOAD_DONE, m, 0ms));
    EXPECT_FALSE(fs::exists(tessel::DownloadSaver::Folder() + "/" + GetParam().file));
    for (const auto& e : fs::directory_iterator(tessel::DownloadSaver::Folder()))
        EXPECT_EQ(e.path().filename().string().find(".tmp."), std::string::npos) << e.path();
}

// WrongSize expects one byte fewer than the installer really has. The lambda names each case after
// its name field, for example .../WrongSize.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadsNotSaved,
    testing::Values(
        FailedDownload{
            .name = "ErrorPage", .path = "files/missing", .file = "page.exe", .expected = -1},
        FailedDownload{.name = "WrongSize",
                       .path = "files/update.exe",
                       .file = "short.exe",
                       .expected = static_cast<std::int64_t>(kInstaller.size()) - 1},
        FailedDownload{
            .name = "UnknownPath", .path = "nothing-here", .file = "none.exe", .expected = -1}),
    [](const auto& info) { return info.param.name; });

// The header promises 100000 bytes but only the 7-byte "partial" follows. A short body reports the
// local network error, not the server error text of the cases above.
TEST_F(HttpActionTest, ADownloadCutShortIsNotSaved) {
    testsupport::RawServer raw(
        "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nContent-Type: "
        "application/octet-stream\r\n\r\n"
        "partial");
    action_->PullPackage(1, PACKAGE_UPDATE, raw.Base() + "update.exe", "cut.exe");
    Message failed;
    ASSERT_TRUE(sink_.Take(MSG_DOWNLOAD_FAILED, failed));
    EXPECT_EQ(reinterpret_cast<DownloadFailure*>(failed.wParam)->error, L"本地网络错误");
    WaitIdle();
    Message m;
    EXPECT_FALSE(sink_.Take(MSG_DOWNLOAD_DONE, m, 0ms));
    EXPECT_FALSE(fs::exists(tessel::DownloadSaver::Folder() + "/cut.exe"));
}

// The 1000-byte limit covers both the download and a JSON reply of 8 + 5000 + 2 = 5010 bytes.
// Skipping progress messages and sorting leaves exactly one outcome per request, whatever the
// order. The version query's message payload must be rejected by ParseResponse.
TEST_F(HttpActionTest, AHugeReplyIsRefused) {
    Http::RouterLimits limits;
    limits.maxBodyBytes = 1000;
    router_.Limits(limits);
    action_->PullPackage(1, PACKAGE_UPDATE, server_.Base() + "files/update.exe", "big.exe");
    Reply("Upgrade", "{\"pad\":\"" + std::string(5000, 'p') + "\"}");
    action_->GetNewestVersion(1, 1225, NEWEST_BY_USER);
    WaitIdle();
    std::vector<unsigned> outcomes;
    for (const Message& m : sink_.Drain()) {
        if (m.message == MSG_DOWNLOAD_PROGRESS) continue;
        outcomes.push_back(m.message);
        if (m.message != 1225) continue;
        Json::Value root;
        std::wstring error;
        EXPECT_FALSE(HttpAction::ParseResponse(root, m.wParam, error));
        EXPECT_EQ(error, L"本地网络错误");
    }
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (std::vector<unsigned>{1225, MSG_DOWNLOAD_FAILED}));
}

// Each refused call returns kNoRequest before anything is queued: a non-HTTP link, a name with
// "../", an empty name and "..". PendingCount 0 confirms that no request was queued.
TEST_F(HttpActionTest, LinksAndNamesThatAreNotSafeAreRefused) {
    EXPECT_EQ(action_->PullPackage(1, PACKAGE_UPDATE, "file:///etc/passwd", "x"),
              HttpAction::kNoRequest);
    EXPECT_EQ(action_->PullPackage(1, PACKAGE_UPDATE, server_.Base() + "files/update.exe", "../x"),
              HttpAction::kNoRequest);
    EXPECT_EQ(action_->PullPackage(1, PACKAGE_UPDATE, server_.Base() + "files/update.exe", ""),
              HttpAction::kNoRequest);
    EXPECT_EQ(action_->PullPackage(1, PACKAGE_UPDATE, server_.Base() + "files/update.exe", ".."),
              HttpAction::kNoRequest);
    EXPECT_EQ(router_.PendingCount(), 0u);
}

// Waiting for the first progress message makes sure the transfer is running before it is
// cancelled. Only the first cancel returns true, and no done or failed message follows.
TEST_F(HttpActionTest, CancellingADownloadStopsItWithoutAMessage) {
    const auto id =
        action_->PullPackage(1, PACKAGE_UPDATE, server_.Base() + "files/stall", "stall.exe");
    Message progress;
    ASSERT_TRUE(sink_.Take(MSG_DOWNLOAD_PROGRESS, progress));
    EXPECT_TRUE(action_->CancelRequest(id));
    WaitIdle();
    Message m;
    EXPECT_FALSE(sink_.Take(MSG_DOWNLOAD_DONE, m, 0ms));
    EXPECT_FALSE(sink_.Take(MSG_DOWNLOAD_FAILED, m, 0ms));  // the caller knows
    EXPECT_FALSE(action_->CancelRequest(id));
    EXPECT_FALSE(fs::exists(tessel::DownloadSaver::Folder() + "/stall.exe"));
}

}  // namespace
