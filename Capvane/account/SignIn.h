#pragma once
// The main window's side of signing in: its sign-in button ("mmloginbtn") opens the sign-in
// dialog while nobody is signed in and the user's pop-up otherwise; the profile is fetched after
// a sign-in, at start-up when somebody is signed in, and every 60 s (the window's timer 0); the
// round avatar and the nickname are shown on the sign-in buttons; signing out ("luibtnexit",
// the menu's "MenuLogoutEle") forgets the account.
//
// What a refresh does: one "LoginStatistics" report per sign-in or start (not per refresh), the
// avatar fetched only when the profile's "photo" changed (or no round copy exists), one round
// copy kept in <program home>/avatar/ (the skin folder is read-only), the downloaded original
// removed. The photo is decoded and made round on a thread of its own (a photo may be up to
// 8192 x 8192 pixels); the window shows the small copy once it is back. Replies after a sign-out,
// for another user, or for an avatar no longer awaited are dropped; failures of these background
// requests are silent. Nothing here logs a user id, key or phone number. UI thread only.

#include <QPointer>
#include <QString>
#include <functional>
#include <string>

#include "ui/Attributes.h"
#include "ui/UiDefs.h"

namespace ui {
class WindowImplBase;
}
class LoginUserinfo;

class SignIn {
  public:
    // The window's timer that refreshes the profile, and its period.
    static constexpr unsigned kTimerRefresh = 0;
    static constexpr int kRefreshMs = 60000;
    static constexpr unsigned kMsgProfile = 1230;

    // The sign-in buttons a window may hold; each shows the signed-in or signed-out display.
    static constexpr const char* kButtons[] = {"mmloginbtn",  "pfloginbtn", "fbloginbtn",
                                               "optloginbtn", "piloginbtn", "vlloginbtn"};

    explicit SignIn(ui::WindowImplBase& window);
    ~SignIn();
    SignIn(const SignIn&) = delete;
    SignIn& operator=(const SignIn&) = delete;

    // At the window's start: the stored account's display, and its profile when signed in.
    void Start();
    // "mmloginbtn".
    void OnButton();
    // "luibtnexit", "MenuLogoutEle".
    void SignOut();

    // The window's messages and timer: 1230, 1231/1235 with PACKAGE_AVATAR, timer 0.
    void OnProfile(ui::WParam wParam);
    void OnAvatar(const std::string& path);
    void OnAvatarFailed(const std::string& name);
    void OnRefreshTick();
    // An avatar is being fetched or made round.
    bool AvatarUnderWay() const { return !awaitedAvatar_.empty(); }

    // Makes the round copy of a downloaded photo (RoundAvatar::Make); tests hold it. Empty: the
    // usual.
    using MakeRound = std::function<bool(const QString& photo, const QString& target)>;
    static void SetMakeRoundForTest(MakeRound make);

    // The display of `window`'s sign-in buttons from the stored account (any window that
    // holds some of kButtons).
    static void ShowOn(ui::WindowImplBase& window);
    // <program home>/avatar
    static QString AvatarFolder();
    // The "foreimage" of a round avatar file, `side` pixels square; empty without one.
    static ui::ImageSpec AvatarImage(const QString& file, int side = 30);

  private:
    void SignedIn();
    void RequestProfile();
    void ClearAvatars(const QString& keep);
    // The round copy of the awaited avatar `round` is back (`made`: it was written).
    void OnRound(const QString& round, bool made);

    ui::WindowImplBase& window_;
    QPointer<LoginUserinfo> popup_;
    std::string account_;        // whose profile the requests are for
    bool reported_ = false;      // this sign-in's (or start's) usage report went out
    std::string shownPhoto_;     // the "photo" whose round copy is shown
    std::string awaitedPhoto_;   // the "photo" being fetched
    std::string awaitedAvatar_;  // its download's file name
};
