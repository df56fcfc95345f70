#pragma once
// A main window on the test display with its engine, for one test (skipped without a display),
// and what the tests do to it: clicks on its controls, choices in its combos, and waiting for
// its recording state.

#include <QTest>
#include <memory>

#include "AppTestSupport.h"
#include "EngineHost.h"
#include "MainWnd.h"
#include "ui/CComboUI.h"

namespace apptest {

class MainWindowTest : public TempHomeTest {
  protected:
    explicit MainWindowTest(EngineHost::Factory engine = EngineHost::MakeSystemEngine)
        : engine_(std::move(engine)) {}

    void SetUp() override {
        if (!g_haveDisplay) GTEST_SKIP() << "no X display";
        TempHomeTest::SetUp();
        host_ = std::make_unique<EngineHost>(engine_);
        window_ = std::make_unique<MainWnd>(host_.get());
        ASSERT_TRUE(window_->Create(nullptr, "Quillo录屏软件"));
        window_->ShowWindow(true, true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // The mode pages and the shortcuts come right after the first frame.
        ASSERT_TRUE(WaitFor([&] { return window_->PagesBuilt(); }, 10000));
    }
    void TearDown() override {
        if (!window_) return;  // skipped
        window_->Shutdown();
        window_.reset();
        host_.reset();
        TempHomeTest::TearDown();
    }

    // A click in the middle of a shown control.
    void Click(const char* name) {
        QWidget* w = window_->FindControl(name).Widget();
        ASSERT_NE(w, nullptr) << name;
        ASSERT_TRUE(w->isVisible()) << name;
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    void Choose(const char* combo, const char* item) {
        auto c = window_->FindControl<ui::CComboUI>(combo);
        ASSERT_TRUE(c.SelectItem(c.FindItem(QString::fromUtf8(item))));
    }
    bool WaitState(int state, int ms = 15000) {
        return WaitFor([&] { return window_->RecordState() == state; }, ms);
    }
    bool WaitRecording() { return WaitState(MainWnd::kRecording); }
    // The recording is over and its file closed.
    bool WaitSaved() {
        return WaitFor([&] { return !window_->IsRecording() && !window_->IsBusy(); }, 20000);
    }

    EngineHost::Factory engine_;
    std::unique_ptr<EngineHost> host_;
    std::unique_ptr<MainWnd> window_;
};

}  // namespace apptest
