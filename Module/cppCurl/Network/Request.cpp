#include "Request.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace Http {
namespace {

// A type other than GET or POST can only come from a cast of garbage; libcurl would then be
// driven with undefined options, so the check stays on in release builds too.
void CheckType(Request::TYPE type) {
    if (type != Request::GET && type != Request::POST) {
        std::fputs("Assertion failed: type == GET || type == POST\n", stderr);
        std::abort();
    }
}

}  // namespace

Request::Request(const URL& url, void* userData, UserDataDeleter deleter)
    : url(url), userData(userData), deleter(deleter), type(GET) {}

Request::Request(const URL& url, const std::vector<UploadedData>& fields, void* userData,
                 UserDataDeleter deleter)
    : url(url), userData(userData), deleter(deleter), uploadedDatas(fields), type(POST) {}

Request::Request(Request&& other) noexcept
    : url(std::move(other.url)),
      unhandled(other.unhandled),
      userData(std::exchange(other.userData, nullptr)),
      deleter(other.deleter),
      uploadedDatas(std::move(other.uploadedDatas)),
      type(other.type) {}

Request::~Request() {
    if (userData) {
        if (deleter)
            deleter(userData);
        else
            ::operator delete(userData);
        userData = nullptr;
    }
}

void Request::Type(TYPE value) {
    type = value;
    CheckType(type);
}

Request::TYPE Request::Type() const {
    CheckType(type);
    return type;
}

bool Request::operator==(const Request& other) const {
    return url == other.url && unhandled == other.unhandled && userData == other.userData &&
           uploadedDatas == other.uploadedDatas && type == other.type;
}

}  // namespace Http
