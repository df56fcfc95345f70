/*
 * Builds each API request as a GET address combining the common parameters with the call's own,
 * and queues it on the chosen router with a heap record describing who waits. Do runs on the
 * router's thread: it logs the request, then dispatches by record type. Feedback posts only a
 * status, downloads go through HandleDownload and DownloadSaver, config updates the User profile,
 * and other replies reach the window as an owned Http::Response or as MSG_BAD_RESPONSE. Progress
 * forwards download progress and aborts cancelled records. Server settings, soft type and router
 * share one mutex.
 */
#include "HttpAction.h"

#include <memory>

#include "DownloadSaver.h"
#include "Network/router/Router.h"
#include "ReplyFields.h"
#include "SimpleLog.h"
#include "SystemInfo.h"
#include "User.h"
#include "VersionInfo.h"
#include "platform/Text.h"

namespace {

namespace reply = tessel::reply;

// What ParseResponse and a failed download say.
const wchar_t* const kNoNetwork = L"本地网络错误";
const wchar_t* const kServerError = L"服务器异常";

// The error-report code the server expects: "code测试" in the GBK code page, as bytes.
constexpr char kErrorReportCode[] = "code\xB2\xE2\xCA\xD4";

// Handed to the router with each non-null record in Send, since the request owns the record from
// then on.
void DeleteRecord(void* record) { delete static_cast<UserData*>(record); }

// Posts `object` to the window as the message's payload.
template <typename T>
void PostOwned(platform::WindowHandle hwnd, unsigned message, std::unique_ptr<T> object,
               platform::LParam lParam) {
    // Ownership of object moves into the MessagePayload; nothing here keeps or frees it
    // afterwards.
    platform::PostMessage(hwnd, message, platform::MessagePayload(std::move(object)), lParam);
}

// The body as a JSON object; false for anything else (not JSON, or JSON of another type).
bool ParseObject(const char* data, std::size_t size, Json::Value& root) {
    // A null body, meaning nothing was received, is rejected before the reader sees it.
    if (!data) return false;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value parsed;
    // The reader throws where the input is nested beyond its stack limit; this runs on the
    // router's thread, where an exception would end the program.
    try {
        // parse reads exactly [data, data + size), so the body needs no terminating zero.
        if (!reader->parse(data, data + size, &parsed, &errors) || !parsed.isObject()) return false;
    } catch (const Json::Exception&) {
        return false;
    }
    // root is written only on success, so a failed parse leaves the caller's value untouched.
    root = std::move(parsed);
    return true;
}

// Only a 2xx answer is the server's answer; anything else (an error page, a proxy's reply) says
// nothing about the request, whatever its body holds.
bool Is2xx(long status) { return status >= 200 && status <= 299; }

// The caller cancelled the request, or the router ended it while shutting down: nobody waits
// for an answer.
bool Stopped(const Http::Task& task, const UserData& record) {
    // libcurl ends a transfer with CURLE_ABORTED_BY_CALLBACK when its progress callback returns
    // non-zero, which Progress does for a cancelled record.
    return record.cancelled || task.Cancelled() || task.CurlCode() == CURLE_ABORTED_BY_CALLBACK;
}

// What a request was, for the log: its operation ("System/Upgrade"), or the kind of a fetched
// address; never a parameter value or the address itself (which may carry a ticket).
std::string Operation(const Http::Task& task, const UserData* record) {
    const Http::URL::AttribMap& attributes = task.Url().GetAttribMap();
    // Only addresses built by GenerateUrl carry both "class" and "type", giving for example
    // "Sms/checkCode". GetWxImage and PullPackage send a raw address, so they fall through to the
    // record's type.
    const auto kind = attributes.find("class"), type = attributes.find("type");
    if (kind != attributes.end() && type != attributes.end())
        return kind->second + "/" + type->second;
    if (record && record->type == REQUEST_DOWNLOAD) return "download";
    if (record && record->type == REQUEST_WX_IMAGE) return "image";
    return "address";
}

}  // namespace

HttpAction* HttpAction::GetInstance() {
    // Never destroyed: the router's worker may end its last tasks through it during unload.
    static HttpAction* instance = new HttpAction();
    return instance;
}

HttpAction::HttpAction() = default;

void HttpAction::SoftType(const std::string& type) {
    std::lock_guard lock(mutex);
    softType = type;
}

std::string HttpAction::SoftType() const {
    std::lock_guard lock(mutex);
    return softType;
}

tessel::ServerSettings HttpAction::Server() const {
    std::lock_guard lock(mutex);
    // The first caller loads the settings under the lock, and every later call returns a copy of
    // the same value.
    if (!serverLoaded) {
        server = tessel::ServerSettings::Load();
        serverLoaded = true;
    }
    return server;
}

void HttpAction::Server(const tessel::ServerSettings& settings) {
    std::lock_guard lock(mutex);
    server = settings;
    // Marking the settings as loaded keeps a later Server() from replacing them with the stored
    // ones.
    serverLoaded = true;
}

void HttpAction::UseRouter(Http::Router* r) {
    std::lock_guard lock(mutex);
    router = r;
}

Http::Router& HttpAction::Router() const {
    std::lock_guard lock(mutex);
    // The returned reference is used after the lock is released, which is why a router given to
    // UseRouter must outlive its requests.
    return router ? *router : Http::Router::GetInstance();
}

Http::URL::AttribMap HttpAction::AppendStaticsData() const {
    static const std::string mac = GetMac();  // the adapters do not change while we run
    User* user = User::GetInstance();
    // No lock is held here; Server() and SoftType() each take the non-recursive mutex themselves,
    // so locking here would deadlock.
    return Http::URL::AttribMap{
        {"version", platform::WideToUtf8(VersionInfo::GetInstance()->AsString())},
        {"win_type", user->SystemName()},
        {"packagename", user->PackageName()},
        {"mac_id", mac},
        {"token", Server().token},
        {"soft_type", SoftType()},
    };
}

Http::URL HttpAction::GenerateUrl(
    const std::string& path,
    std::initializer_list<std::pair<const std::string, std::string>> params) const {
    Http::URL::AttribMap attributes = AppendStaticsData();
    // A request parameter never replaces a common one (the token above all).
    attributes.insert(params.begin(), params.end());
    // One copy of the settings keeps host, path-independent scheme and host from the same snapshot
    // even if Server(settings) runs concurrently.
    const tessel::ServerSettings settings = Server();
    Http::URL url(settings.host, path, attributes);
    url.Scheme(settings.scheme);
    return url;
}

Http::TaskId HttpAction::Send(const Http::URL& url, UserData* record) const {
    // The profile must exist before the process-wide router does, so that at exit the router
    // (and its worker, which writes the profile) is gone before the profile is destroyed.
    User::GetInstance();
    // The router calls back into the Action through a non-const pointer; Do and Progress are
    // non-const overrides.
    auto* self = const_cast<HttpAction*>(this);
    // The deleter is passed only with a record. Null records, such as statistics or feedback
    // without a window, have nothing to free.
    return Router().Get(url, self, record, record ? &DeleteRecord : nullptr);
}

void HttpAction::GetConfig() {
    Send(GenerateUrl(Server().path, {{"class", "System"}, {"type", "GetConfig"}}),
         new UserData(REQUEST_CONFIG));
}

void HttpAction::Feedback(const std::string& key, const std::string& value,
                          const std::string& content, const std::string& userId) {
    // A zero window makes the other overload send no record, so only the log hears of the outcome.
    Feedback(0, 0, key, value, content, userId);
}

void HttpAction::Feedback(platform::WindowHandle hwnd, int message, const std::string& key,
                          const std::string& value, const std::string& content,
                          const std::string& userId) {
    Send(GenerateUrl(Server().path, {{"class", "System"},
                                     {"type", "Feedback"},
                                     {"key", key},
                                     {"value", value},
                                     {"content", content},
                                     {"user_id", userId.empty() ? "0" : userId}}),
         hwnd ? new WindowData(REQUEST_FEEDBACK, hwnd, message, -1, ~0u, 0) : nullptr);
}

void HttpAction::SendErrorMsg(platform::WindowHandle hwnd, const wchar_t* filePath) {
    User* user = User::GetInstance();
    Send(GenerateUrl(Server().path,
                     {{"class", "System"},
                      {"type", "senderrormsg"},
                      {"code", kErrorReportCode},
                      {"filepath", filePath ? platform::WideToUtf8(filePath) : std::string()},
                      {"packagename", user->PackageName()},
                      {"system_name", user->SystemName()},
                      {"system_type", SoftType()}}),
         new WindowData(REQUEST_CHECK_SMS_CODE, hwnd, MSG_ERROR_REPORT, -1, ~0u, 0));
}

void HttpAction::SendStastastics(STASTICS kind, std::string) const {
    // Only these two kinds send anything; any other STASTICS value returns without a request.
    const char* type = kind == OPEN_STATISTICS    ? "OpenStatistics"
                       : kind == LOGIN_STATISTICS ? "LoginStatistics"
                                                  : nullptr;
    if (!type) return;
    Send(GenerateUrl(
             Server().path,
             {{"class", "System"}, {"type", type}, {"user_id", User::GetInstance()->UserId()}}),
         nullptr);
}

void HttpAction::GetNewestVersion(platform::WindowHandle hwnd, int message,
                                  NewestVersion kind) const {
    Send(GenerateUrl(Server().path,
                     {{"class", "System"}, {"type", "Upgrade"}, {"necessary", "true"}}),
         new WindowData(REQUEST_NEWEST_VERSION, hwnd, message, -1, ~0u, kind));
}

void HttpAction::GetUserInfo(platform::WindowHandle hwnd, int message,
                             const std::string& userId) const {
    Send(GenerateUrl(Server().path,
                     {{"class", "WeChat"}, {"type", "GetUserInfo"}, {"user_id", userId}}),
         new WindowData(REQUEST_USER_INFO, hwnd, message, -1, ~0u, -1));
}

void HttpAction::GetWxLoginUrl(platform::WindowHandle hwnd, int message, platform::LParam lParam) {
    Send(GenerateUrl(Server().path, {{"class", "WeChat"}, {"type", "GetCode"}, {"web", "0"}}),
         new WindowData(REQUEST_WX_LOGIN_URL, hwnd, message, -1, ~0u, lParam));
}

void HttpAction::PollWxLogin(platform::WindowHandle hwnd, int message, std::string guid,
                             platform::LParam lParam) {
    Send(GenerateUrl(Server().path, {{"class", "WeChat"}, {"type", "Polling"}, {"guid", guid}}),
         new WindowData(REQUEST_WX_POLL, hwnd, message, -1, ~0u, lParam));
}

void HttpAction::GetSmsCode(platform::WindowHandle hwnd, int message, std::string phone,
                            int lParam) {
    Send(GenerateUrl(Server().path, {{"class", "Sms"}, {"type", "getMsm"}, {"phone", phone}}),
         new WindowData(REQUEST_SMS_CODE, hwnd, message, -1, ~0u, lParam));
}

void HttpAction::CheckSmsCode(platform::WindowHandle hwnd, int message, std::string phone,
                              std::string code, int lParam, std::string userId) {
    // user_id is added only when given; an empty userId leaves the parameter out entirely.
    Http::URL url =
        userId.empty()
            ? GenerateUrl(
                  Server().path,
                  {{"class", "Sms"}, {"type", "checkCode"}, {"code", code}, {"phone", phone}})
            : GenerateUrl(Server().path, {{"class", "Sms"},
                                          {"type", "checkCode"},
                                          {"code", code},
                                          {"phone", phone},
                                          {"user_id", userId}});
    Send(url, new WindowData(REQUEST_CHECK_SMS_CODE, hwnd, message, -1, ~0u, lParam));
}

void HttpAction::GetWxImage(platform::WindowHandle hwnd, int message, const std::string& address) {
    // Anything other than http or https is dropped: no request is queued and no message is posted.
    if (!Http::URL::IsHttpAddress(address)) return;
    Send(Http::URL(address), new WindowData(REQUEST_WX_IMAGE, hwnd, message, -1, ~0u, -1));
}

Http::TaskId HttpAction::PullPackage(platform::WindowHandle hwnd, PackageType type,
                                     const std::string& address, std::string fileName,
                                     std::int64_t expectedSize) {
    // Both checks run before queuing, so a bad address or name never reaches the network and the
    // caller gets kNoRequest instead of a message.
    if (!Http::URL::IsHttpAddress(address) || !tessel::DownloadSaver::IsPlainName(fileName))
        return kNoRequest;
    return Send(Http::URL(address),
                new DownloadData(REQUEST_DOWNLOAD, hwnd, static_cast<int>(MSG_DOWNLOAD_DONE),
                                 std::move(fileName), static_cast<int>(MSG_DOWNLOAD_PROGRESS), ~0u,
                                 type, expectedSize));
}

bool HttpAction::CancelRequest(Http::TaskId id) { return Router().Cancel(id); }

void HttpAction::HandleDownload(const Http::Task& task, const DownloadData& download) {
    // A cancelled or shut-down download posts nothing, not even MSG_DOWNLOAD_FAILED.
    if (Stopped(task, download)) return;
    std::string path;
    // Only a completed transfer is offered to Save, which then checks the status, both lengths and
    // the name.
    if (task.CurlCode() == CURLE_OK)
        path = tessel::DownloadSaver::Save(download.fileName, task.MemoryAddr(), task.Size(),
                                           task.HttpStatus(), task.ContentLength(),
                                           download.expectedSize);
    if (path.empty()) {
        PostOwned(download.hwnd, MSG_DOWNLOAD_FAILED,
                  std::make_unique<DownloadFailure>(DownloadFailure{
                      download.fileName, task.CurlCode() == CURLE_OK ? kServerError : kNoNetwork}),
                  download.lParam);
        return;
    }
    PostOwned(download.hwnd, static_cast<unsigned>(download.message),
              std::make_unique<std::string>(std::move(path)), download.lParam);
}

void HttpAction::Do(const Http::Task& task) {
    const auto* record = static_cast<const UserData*>(task.UserData());
    // Logging comes before the record check, so every finished request leaves one line, with or
    // without a window; Operation keeps parameter values out.
    g_log.ScanfWrite(__FILE__, __func__, __LINE__, "server %s: curl %d (%s), HTTP %ld, %zu bytes",
                     Operation(task, record).c_str(), static_cast<int>(task.CurlCode()),
                     curl_easy_strerror(task.CurlCode()), task.HttpStatus(), task.Size());
    if (!record) return;
    // A feedback's sender hears only the status, 0 for a transfer that failed.
    if (record->type == REQUEST_FEEDBACK) {
        const auto* window = static_cast<const WindowData*>(record);
        // For example, a timed-out feedback posts lParam 0, and a 404 answer posts 404.
        const long status = task.CurlCode() == CURLE_OK ? task.HttpStatus() : 0;
        platform::PostMessage(window->hwnd, static_cast<unsigned>(window->message), 0, status);
        return;
    }
    if (record->type == REQUEST_DOWNLOAD) {
        HandleDownload(task, *static_cast<const DownloadData*>(record));
        return;
    }
    if (Stopped(task, *record)) return;

    const bool transferred = task.CurlCode() == CURLE_OK;
    Json::Value root;
    // ParseObject runs only on a completed transfer, so a failed transfer is not mistaken for a
    // bad body.
    const bool parsed = transferred && ParseObject(task.MemoryAddr(), task.Size(), root);
    if (record->type == REQUEST_CONFIG) {
        // Config is applied only when every check holds. Failures stay silent because no window
        // waits for this request.
        if (!parsed || !Is2xx(task.HttpStatus()) || !reply::Succeeded(root)) return;
        const Json::Value& result = reply::Member(root, "result");
        if (!result.isObject()) return;
        User* user = User::GetInstance();
        // Each member is read through the reply helpers, so a missing or mistyped member does not
        // throw.
        user->Domain(reply::AsText(reply::Member(result, "domain")));
        user->UserInfoUrl(reply::AsText(reply::Member(result, "user_info_url")));
        user->NeedBingPhone(reply::AsBool(reply::Member(result, "binding_phone")));
        return;
    }

    // Every record type still left was created as WindowData in this file, so this downcast
    // matches.
    const auto* window = static_cast<const WindowData*>(record);
    // A body that is not a JSON object is named by the message its reply would have had. A
    // failed transfer reaches the window as its reply, so that it learns at once (ParseResponse
    // then says "本地网络错误").
    if (transferred && !parsed) {
        platform::PostMessage(window->hwnd, MSG_BAD_RESPONSE,
                              static_cast<platform::WParam>(window->message), window->lParam);
        return;
    }
    PostOwned(window->hwnd, static_cast<unsigned>(window->message),
              std::make_unique<Http::Response>(static_cast<const Http::Response&>(task)),
              window->lParam);
}

int HttpAction::Progress(double elapsed, double total, double downloaded, double, double,
                         const Http::Task& task) {
    const auto* record = static_cast<const UserData*>(task.UserData());
    // Returning 0 lets the transfer continue.
    if (!record) return 0;
    if (record->type == REQUEST_DOWNLOAD) {
        const auto* download = static_cast<const DownloadData*>(record);
        // ProgressInfo takes (elapsed, downloaded, total), while the callback receives total
        // before downloaded.
        PostOwned(download->hwnd, static_cast<unsigned>(download->progressMessage),
                  std::make_unique<ProgressInfo>(elapsed, downloaded, total), 0);
    }
    // A non-zero return asks the transfer to stop; Stopped later recognises it by
    // CURLE_ABORTED_BY_CALLBACK.
    return record->cancelled ? 1 : 0;
}

bool HttpAction::ParseResponse(Json::Value& root, platform::WParam wParam, std::wstring& error) {
    // wParam holds the address of the Http::Response that Do posted; reading it here does not take
    // ownership.
    const auto* response = reinterpret_cast<const Http::Response*>(wParam);
    if (!response || response->CurlCode() != CURLE_OK) {
        error = kNoNetwork;
        return false;
    }
    // The status is checked before the body, so an error page that happens to be a JSON object
    // still fails.
    if (!Is2xx(response->HttpStatus()) ||
        !ParseObject(response->MemoryAddr(), response->Size(), root)) {
        error = kServerError;
        return false;
    }
    return true;
}
