/*
 * Test window over a skin (TestWnd.xml unless another is given) that exposes its hooks as public
 * fields for tests to read or replace. Each Notify adds "type:sender" to events and then calls
 * onNotify. Custom messages go to onMessage. InitWindow and OnFinalMessage are counted in
 * initCalls and finalCalls, so tests can check that each runs once.
 */
#pragma once
// A window over the test skin that records what reaches it.

#include <QStringList>
#include <QThread>
#include <functional>

#include "ui/WindowImplBase.h"

class TestWnd : public ui::WindowImplBase {
  public:
    explicit TestWnd(QString skin = "TestWnd.xml") : skin_(std::move(skin)) {}
    QString GetWindowClassName() const override { return "TestWnd"; }
    QString GetSkinFile() const override { return skin_; }

    QStringList events;  // "type:sender"
    std::function<void(ui::TNotifyUI&)> onNotify;
    std::function<void()> onInit;
    std::function<ui::LRESULT(unsigned, ui::WParam, ui::LParam)> onMessage;
    int initCalls = 0;
    int finalCalls = 0;

  protected:
    void InitWindow() override {
        ++initCalls;
        if (onInit) onInit();
    }
    void Notify(ui::TNotifyUI& msg) override {
        events << msg.sType + ":" + msg.pSender.GetName();
        if (onNotify) onNotify(msg);
    }
    ui::LRESULT HandleCustomMessage(unsigned message, ui::WParam wParam, ui::LParam lParam,
                                    bool& handled) override {
        // With no onMessage set, the window reports every custom message as unhandled, so the base
        // class decides what becomes of it (an unhandled close, for example).
        handled = onMessage != nullptr;
        return onMessage ? onMessage(message, wParam, lParam) : 0;
    }
    void OnFinalMessage() override { ++finalCalls; }

  private:
    QString skin_;
};
