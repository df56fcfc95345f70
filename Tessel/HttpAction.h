#pragma once
// The client of the maker's API server. Each operation becomes one HTTP GET on the router
// (Network/router/Router.h) and returns at once; the reply is handled on the router's worker and
// reaches the window that asked as a posted message (platform/WindowMessages.h), or updates the
// user profile (GetConfig). Requests built from parameters go to
// <scheme>://<host><path>?<common parameters and the request's own, sorted, values escaped>
// with scheme, host, path and token from tessel::ServerSettings.
//
// What is posted: every message but MSG_BAD_RESPONSE carries its own object as the message's
// payload (platform/WindowMessages.h), its address in wParam: a reply (the caller's message
// number, or MSG_ERROR_REPORT) an Http::Response, MSG_DOWNLOAD_DONE a std::string with the saved
// file's full path, MSG_DOWNLOAD_FAILED a DownloadFailure (the file name asked for, and why),
// MSG_DOWNLOAD_PROGRESS a ProgressInfo. The object belongs to the message: the receiving window
// reads it while it handles the message (ParseResponse for replies) and never frees it; whatever
// is not handled, or cannot be delivered, is freed by the message machinery.
//
// A window that asked learns of every outcome except its own cancel:
// - a reply: the caller's message; ParseResponse accepts only a JSON object in a 2xx answer;
// - a transfer that failed (no connection, a time-out, a body too large): the caller's message
//   all the same, whose ParseResponse says "本地网络错误";
// - a body that is not a JSON object: MSG_BAD_RESPONSE, wParam the caller's message number and
//   lParam the request's own (which of the caller's requests it answers);
// - a download not complete and checked (DownloadSaver.h) or failed: MSG_DOWNLOAD_FAILED;
// - a feedback: its message with wParam 0 and the HTTP status in lParam (0 when the transfer
//   failed), also when it was cancelled.
// Nothing else is posted for a request cancelled by its caller or ended by the router's
// shutdown, or for requests without a window. Links the server sends (QR code images,
// packages) are fetched only when they are http or https. Every finished request writes one
// line to the simple log (g_log): its operation ("Sms/checkCode", "download"), libcurl's result,
// the HTTP status and the body's size; no parameter value or address is ever written to a log.

#include <json/json.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>

#include "Network/Action.h"
#include "Network/Task.h"
#include "Network/URL.h"
#include "RequestData.h"
#include "ServerSettings.h"
#include "TesselExport.h"
#include "platform/WindowMessages.h"

namespace Http {
class Router;
}

class TESSEL_API HttpAction : public Http::Action {
  public:
    // Returned by PullPackage when nothing was queued.
    static constexpr Http::TaskId kNoRequest = ~Http::TaskId{0};

    // The process-wide client; it lives as long as the process (the router may still report
    // to it while the library unloads).
    static HttpAction* GetInstance();

    // "soft_type" (and "system_type") of every request; the recorder sets "24".
    void SoftType(const std::string& type);
    std::string SoftType() const;

    // Read from the settings at first use; tests and tools may replace them.
    tessel::ServerSettings Server() const;
    void Server(const tessel::ServerSettings& settings);

    // Requests go through this router instead of the process-wide one (tests); nullptr restores
    // the process-wide one. The router must outlive every request sent through it.
    void UseRouter(Http::Router* router);

    void GetConfig();
    void Feedback(const std::string& key, const std::string& value, const std::string& content,
                  const std::string& userId);
    // The same request, whose outcome is posted to `hwnd` as `message` whatever it is: wParam
    // 0, lParam the server's HTTP status, or 0 when no answer came (no connection, a timeout).
    void Feedback(platform::WindowHandle hwnd, int message, const std::string& key,
                  const std::string& value, const std::string& content, const std::string& userId);
    void SendErrorMsg(platform::WindowHandle hwnd, const wchar_t* filePath);
    void SendStastastics(STASTICS kind, std::string unused) const;
    void GetNewestVersion(platform::WindowHandle hwnd, int message, NewestVersion kind) const;
    void GetUserInfo(platform::WindowHandle hwnd, int message, const std::string& userId) const;
    // `lParam` comes back with the reply, so that a window can tell the replies of its earlier
    // QR codes from the current one's.
    void GetWxLoginUrl(platform::WindowHandle hwnd, int message, platform::LParam lParam = -1);
    void PollWxLogin(platform::WindowHandle hwnd, int message, std::string guid,
                     platform::LParam lParam = -1);
    void GetSmsCode(platform::WindowHandle hwnd, int message, std::string phone, int lParam);
    void CheckSmsCode(platform::WindowHandle hwnd, int message, std::string phone, std::string code,
                      int lParam, std::string userId);
    // Fetches the address unchanged (no common parameters); only http and https.
    void GetWxImage(platform::WindowHandle hwnd, int message, const std::string& address);

    // Downloads the address into the private download folder under `fileName` (a plain name)
    // and posts MSG_DOWNLOAD_DONE with its full path; progress goes as MSG_DOWNLOAD_PROGRESS.
    // `expectedSize` is the size the server announced for the file ("size" of the version
    // reply), -1 when unknown. Returns the request's id for CancelRequest, or kNoRequest when
    // the address is not http(s) or the name is not plain.
    Http::TaskId PullPackage(platform::WindowHandle hwnd, PackageType type,
                             const std::string& address, std::string fileName,
                             std::int64_t expectedSize = -1);
    // Stops a request; safe with any id, also of requests long finished (then false).
    bool CancelRequest(Http::TaskId id);

    // For the window handling a reply message: parses the posted Http::Response (wParam) into
    // root. False with error "本地网络错误" when the transfer failed (or wParam is 0),
    // "服务器异常" when the answer was not 2xx or its body is not a JSON object. The response
    // stays the message's. Read the members with ReplyFields.h, which never throws.
    static bool ParseResponse(Json::Value& root, platform::WParam wParam, std::wstring& error);

  private:
    HttpAction();

    void Do(const Http::Task& task) override;
    int Progress(double elapsed, double total, double downloaded, double d, double e,
                 const Http::Task& task) override;

    Http::URL GenerateUrl(
        const std::string& path,
        std::initializer_list<std::pair<const std::string, std::string>> params) const;
    Http::URL::AttribMap AppendStaticsData() const;
    // Queues a GET; the record (may be null) is owned by the request from here on.
    Http::TaskId Send(const Http::URL& url, UserData* record) const;
    Http::Router& Router() const;

    void HandleDownload(const Http::Task& task, const DownloadData& download);

    mutable std::mutex mutex;
    std::string softType;                   // guarded by mutex
    mutable tessel::ServerSettings server;  // guarded by mutex; loaded at first use
    mutable bool serverLoaded = false;      // guarded by mutex
    Http::Router* router = nullptr;         // guarded by mutex; null: the process-wide router
};
