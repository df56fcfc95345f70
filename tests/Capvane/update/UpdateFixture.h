#pragma once
// The update tests' main window, with a stand-in API server and a stand-in installer registered
// for Debian packages in private desktop folders. This program's version block says 2.1.0.300.

#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ApiStandIn.h"
#include "AppTestSupport.h"
#include "DebPackages.h"
#include "DesktopFixtures.h"
#include "StartedPrograms.h"
#include "Tessel/DownloadSaver.h"
#include "Tessel/HttpAction.h"
#include "Tessel/ServerSettings.h"
#include "app/MainWnd.h"
#include "app/MessageWnd.h"
#include "app/MsgMessageBox.h"
#include "platform/IniFile.h"
#include "recording/EngineHost.h"
#include "ui/CComboUI.h"
#include "ui/CProgressUI.h"
#include "update/DownloadWnd.h"
#include "update/UpdateCheck.h"
#include "update/VersionNeedUpdate.h"
#include "update/VersionNoNeedUpdate.h"

namespace updatetest {

namespace fs = std::filesystem;
using apptest::ApiStandIn;
using apptest::WaitFor;
using namespace std::chrono_literals;

class UpdateTest : public apptest::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        desktop_ = std::make_unique<apptest::DesktopStandIn>(root_);
        api_ = std::make_unique<ApiStandIn>();
        host_ = realEngine_ ? std::make_unique<EngineHost>()
                            : std::make_unique<EngineHost>(apptest::DevicelessEngine());
        window_ = std::make_unique<MainWnd>(host_.get());
        ASSERT_TRUE(window_->Create(nullptr, "Quillo录屏软件"));
        window_->KillTimer(MainWnd::kTimerNewestVersion);  // each test asks when it wants
        window_->ShowWindow(true, true);
    }
    void TearDown() override {
        UpdateCheck::SetInstallerPatienceForTest(0);
        if (window_) window_->Shutdown();
        window_.reset();
        host_.reset();
        api_.reset();
        desktop_.reset();
        TempHomeTest::TearDown();
    }

    // A package of ours at `version`, served with a reply that describes it; its bytes.
    std::string OfferPackage(const std::string& version = "2.1.0.301") {
        const std::string path = root_ + "/served.deb";
        EXPECT_TRUE(testsupport::MakeDebPackage(path, "capvane", version, 200000));
        std::string bytes = testsupport::ReadFile(path);
        Offer(version, api_->FileUrl("capvane.deb"), std::to_string(bytes.size()),
              testsupport::Sha256Sum(path));
        api_->Serve("capvane.deb", bytes);
        return bytes;
    }
    // The version reply; an empty size or checksum is left out.
    void Offer(const std::string& version, const std::string& url, const std::string& size,
               const std::string& sha256) {
        std::string result = R"({"version":")" + version + R"(","url":")" + url + R"(","msg":"新")";
        if (!size.empty()) result += R"(,"size":)" + size;
        if (!sha256.empty()) result += R"(,"sha256":")" + sha256 + "\"";
        api_->ReplyJson("Upgrade", R"({"success":true,"result":)" + result + "}}");
    }
    void AutomaticCheck() {
        window_->DispatchMessage(ui::WM_TIMER, MainWnd::kTimerNewestVersion, 0);
    }
    // Until the server client has nothing left in flight and its last answer was handled.
    void Settle() {
        ASSERT_TRUE(WaitFor([&] { return api_->Router().PendingCount() == 0; }, 15000));
        QTest::qWait(100);
    }
    bool PackageLeft() const {
        return fs::exists(tessel::DownloadSaver::Folder() + "/" + UpdateCheck::kPackageFile);
    }
    int PackageFetches() const { return api_->Count("/files/capvane.deb"); }
    // What the recorder's log says (the update writes why it refused a package).
    std::string Log() const { return testsupport::ReadFile(home_ + "/Logs/capvane_tests.log"); }
    bool WindowClosed() const { return !window_->IsCreated() || !window_->isVisible(); }

    bool realEngine_ = false;  // the recorder's own engine, with ffmpeg and the sound server
    std::unique_ptr<apptest::DesktopStandIn> desktop_;
    std::unique_ptr<ApiStandIn> api_;
    std::unique_ptr<EngineHost> host_;
    std::unique_ptr<MainWnd> window_;
};

}  // namespace updatetest
