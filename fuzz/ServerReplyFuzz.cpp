// The API server's replies, whatever a server or a machine in between sends, through what the
// client does with each kind of request: the settings reply updates the user profile only from
// a well-formed reply, every other reply reaches its window, which reads it with ParseResponse.
// No network: the reply is handed to the client as the router would hand it over.
//
// Input: one byte choosing the request kind, then the reply body.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "Tessel/HttpAction.h"
#include "Tessel/User.h"

using fuzzsupport::Check;

namespace {

// Stands in for the window library: each reply is read at once, as a window's handler would.
class ReadingSink : public platform::MessageSink {
  public:
    bool Post(platform::WindowHandle, unsigned message, platform::WParam wParam, platform::LParam,
              platform::MessagePayload payload) override {
        ++posted;
        if (message == MSG_BAD_RESPONSE) {
            Check(!payload, "a bad reply carried something");
            badReplies++;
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
        } else {
            fuzzsupport::Fail("a posted reply does not parse");
        }
        return true;
    }
    platform::LParam Send(platform::WindowHandle, unsigned, platform::WParam,
                          platform::LParam) override {
        return 0;
    }

    int posted = 0;
    int badReplies = 0;
};

constexpr RequestType kKinds[] = {REQUEST_NEWEST_VERSION, REQUEST_USER_INFO,      REQUEST_CONFIG,
                                  REQUEST_SMS_CODE,       REQUEST_CHECK_SMS_CODE, REQUEST_WX_POLL,
                                  REQUEST_WX_LOGIN_URL,   REQUEST_WX_IMAGE};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzzsupport::Scratch();
    static ReadingSink sink;
    platform::SetMessageSink(&sink);
    sink.posted = sink.badReplies = 0;

    const RequestType kind = kKinds[data[0] % std::size(kKinds)];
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
    }
    platform::SetMessageSink(nullptr);
    return 0;
}
