// The API server's replies, whatever a server or a machine in between sends, through what the
// client does with each kind of request: the settings reply updates the user profile only from
// a well-formed reply, every other reply reaches its window, which reads it with ParseResponse;
// the version reply's update offer is read as the update check reads it, and a feedback's
// sender hears the HTTP status alone (or 0 for a failed transfer), whatever the body.
// No network: the reply is handed to the client as the router would hand it over.
//
// Input: one byte choosing the request kind, then the reply body; for a feedback the body's
// first byte also chooses how the transfer ended.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "Tessel/HttpAction.h"
#include "Tessel/UpdatePackage.h"
#include "Tessel/User.h"

using fuzzsupport::Check;

namespace {

// Stands in for the window library: each reply is read at once, as a window's handler would.
class ReadingSink : public platform::MessageSink {
  public:
    bool Post(platform::WindowHandle, unsigned message, platform::WParam wParam,
              platform::LParam lParam, platform::MessagePayload payload) override {
        ++posted;
        if (message == MSG_BAD_RESPONSE) {
            Check(!payload, "a bad reply carried something");
            badReplies++;
            return true;
        }
        if (kind == REQUEST_FEEDBACK) {
            Check(!payload && wParam == 0, "a feedback's sender was handed the reply");
            status = lParam;
            return true;
        }
        Check(payload && payload.Address() == wParam, "a reply without its response");
        Json::Value root;
        std::wstring error;
        if (HttpAction::ParseResponse(root, wParam, error)) {
            Check(root.isObject() && error.empty(), "a parsed reply is no object");
            // What the windows read: a flag and texts, which must not throw on any type.
            root.get("success", Json::Value()).isBool();
            const Json::Value& result = root["result"];
            if (result.isObject())
                for (const std::string& member : result.getMemberNames()) result[member].isString();
            if (kind == REQUEST_NEWEST_VERSION) ReadOffer(root);
        } else {
            fuzzsupport::Fail("a posted reply does not parse");
        }
        return true;
    }
    platform::LParam Send(platform::WindowHandle, unsigned, platform::WParam,
                          platform::LParam) override {
        return 0;
    }

    RequestType kind = REQUEST_NEWEST_VERSION;
    int posted = 0;
    int badReplies = 0;
    platform::LParam status = -1;

  private:
    // What the update check takes from the reply: an offer it goes on with names a newer
    // version, an http(s) link, a size and a whole SHA-256.
    static void ReadOffer(const Json::Value& root) {
        const tessel::UpdateOffer offer = tessel::UpdatePackage::ReadOffer(root);
        Check(offer.size >= -1, "a negative size");
        static const VersionInfo running(L"1.0.0.0");
        if (!tessel::UpdatePackage::IsCheckable(offer, running)) return;
        const auto version = tessel::UpdatePackage::ParseVersion(offer.version);
        Check(version && version->Compare(running) > 0, "an offer that is not newer");
        // Schemes are case-insensitive: "HTTPS://" is a web address too.
        std::string start = offer.url.substr(0, 8);
        for (char& c : start) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        Check(start.rfind("http://", 0) == 0 || start.rfind("https://", 0) == 0,
              "an offer from no web address");
        Check(offer.size > 0 && offer.sha256.size() == 64 &&
                  offer.sha256.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos,
              "an offer without its size or digest");
    }
};

constexpr RequestType kKinds[] = {REQUEST_NEWEST_VERSION, REQUEST_USER_INFO,      REQUEST_CONFIG,
                                  REQUEST_SMS_CODE,       REQUEST_CHECK_SMS_CODE, REQUEST_WX_POLL,
                                  REQUEST_WX_LOGIN_URL,   REQUEST_WX_IMAGE,       REQUEST_FEEDBACK};

// How a feedback's transfer ended: its HTTP status, or a transfer that failed (0).
constexpr struct {
    long status;
    CURLcode code;
} kFeedbackEnds[] = {{200, CURLE_OK},
                     {204, CURLE_OK},
                     {302, CURLE_OK},
                     {404, CURLE_OK},
                     {500, CURLE_OK},
                     {0, CURLE_COULDNT_CONNECT},
                     {200, CURLE_OPERATION_TIMEDOUT}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzzsupport::Scratch();
    static ReadingSink sink;
    platform::SetMessageSink(&sink);
    sink.posted = sink.badReplies = 0;
    sink.status = -1;

    const RequestType kind = kKinds[data[0] % std::size(kKinds)];
    sink.kind = kind;
    auto* record = kind == REQUEST_CONFIG
                       ? new UserData(kind)
                       : new WindowData(kind, 1, static_cast<int>(MSG_USER_INFO), -1, ~0u, 0);
    HttpAction* client = HttpAction::GetInstance();
    Http::Task task(Http::URL("http://127.0.0.1/api?class=System&type=config"), client, record,
                    [](void* r) { delete static_cast<UserData*>(r); });
    task.Append(data + 1, size - 1);
    // A server's answer as the router hands it over; replies of other statuses are refused
    // before their bodies are read.
    task.HttpStatus(200);
    long feedbackStatus = -1;
    if (kind == REQUEST_FEEDBACK) {
        const auto& end = kFeedbackEnds[size > 1 ? data[1] % std::size(kFeedbackEnds) : 0];
        task.HttpStatus(end.status);
        task.CurlCode(end.code);
        feedbackStatus = end.code == CURLE_OK ? end.status : 0;
    }

    User* user = User::GetInstance();
    user->Domain("before");
    static_cast<Http::Action*>(client)->Do(task);

    if (kind == REQUEST_CONFIG) {
        Check(sink.posted == 0, "the settings reply was posted");
        Json::Value root;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        const char* body = reinterpret_cast<const char*>(data + 1);
        bool object = false;
        try {
            object = reader->parse(body, body + size - 1, &root, nullptr) && root.isObject();
        } catch (const Json::Exception&) {  // nested beyond the reader's limit
        }
        if (!object) Check(user->Domain() == "before", "a malformed settings reply was taken");
    } else {
        Check(sink.posted == 1, "a reply did not reach its window exactly once");
        if (kind == REQUEST_FEEDBACK)
            Check(sink.status == feedbackStatus, "a feedback's sender heard another status");
    }
    platform::SetMessageSink(nullptr);
    return 0;
}
