#pragma once
// The maker's API server as the sign-in and update tests need it: a cpp-httplib server on
// 127.0.0.1 that answers "index.php" by the request's "type" and serves files (QR pictures made
// by qrencode, a photo, packages), recording every request. While it lives the server client
// sends there, through a router of its own with short limits (a stalled answer fails after a
// second). Plus what the tests use to reach the modal windows they open.

#include <QImage>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "Network/router/Router.h"

// QStrings in the tests' failure messages, as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace apptest {

class ApiStandIn {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // The defaults: "GetCode" gives code n (a QR picture of QrText(n), guid "g<n>"), "Polling"
    // says "wait", "getMsm" succeeds, "checkCode" accepts the code "1234" (user "u42"),
    // "GetUserInfo" describes the asked user with the photo "files/photo.png", "Upgrade" finds
    // nothing newer; every other type answers {"success":true}.
    ApiStandIn();
    ~ApiStandIn();
    ApiStandIn(const ApiStandIn&) = delete;
    ApiStandIn& operator=(const ApiStandIn&) = delete;

    // Replaces the answer to a "type" (or to a path that is not index.php, "/files/x.png").
    void Reply(const std::string& type, Handler handler);
    void ReplyJson(const std::string& type, const std::string& json, int status = 200);
    // Serves `bytes` at files/<name>.
    void Serve(const std::string& name, std::string bytes);
    std::string FileUrl(const std::string& name) const;
    // Sends the client to a port where nobody listens, or back here.
    void GoDown();
    void ComeBack();
    // Blocks a handler until the server stops or `ms` pass.
    void Stall(int ms = 60000) { server_.Stall(std::chrono::milliseconds(ms)); }

    struct Seen {
        std::string type;  // "type" of index.php, else the path
        std::multimap<std::string, std::string> params;
    };
    std::vector<Seen> Requests() const;
    int Count(const std::string& type) const;
    // The last request of `type`'s value of `param`; empty when none.
    std::string LastParam(const std::string& type, const std::string& param) const;

    std::string Base() const { return server_.Base(); }
    Http::Router& Router() { return router_; }

    static std::string QrText(int code) {
        return "https://login.capvane.invalid/qr?code=" + std::to_string(code);
    }

  private:
    void Handle(const httplib::Request& request, httplib::Response& response);

    testsupport::LoopbackServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> replies_;
    std::map<std::string, std::string> files_;
    std::vector<Seen> seen_;
    int codes_ = 0;
    Http::Router router_;
};

// The desktop's application for Debian packages, for one test: a desktop file in the user's
// $XDG_DATA_HOME naming a script that copies the package it is given, made the default in
// $XDG_CONFIG_HOME/mimeapps.list; the system's own lists are hidden meanwhile (XDG_DATA_DIRS and
// XDG_CONFIG_DIRS name empty folders) and the system's xdg-open comes first on PATH. Without
// `registered` nothing is registered. Also a stand-in web browser (x-scheme-handler/https) that
// writes down the address it is given.
class DesktopStandIn {
  public:
    explicit DesktopStandIn(const std::string& root, bool registered = true);
    ~DesktopStandIn();
    DesktopStandIn(const DesktopStandIn&) = delete;
    DesktopStandIn& operator=(const DesktopStandIn&) = delete;

    // The bytes the installer was handed ("" when it never ran) and the path it got.
    std::string Handed() const;
    std::string HandedPath() const;
    // The installer ran to its end (a held one: once the test let it go).
    bool InstallerEnded() const;
    // The addresses the browser was asked to open, one a line.
    std::string Opened() const;

  private:
    std::string root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A QR picture of `text`, by qrencode (PNG bytes).
std::string QrPng(const std::string& text);
// A 640 x 640 photo with four quadrants: red, green (0,255,0), blue, yellow from the top left.
std::string QuadrantPhoto();
// A picture's PNG bytes.
std::string PngBytes(const QImage& image);

// Clicks a control of a window by its skin name.
void ClickControl(QWidget* window, const char* name);

}  // namespace apptest
