#include "URL.h"

#include <curl/curl.h>

namespace Http {

URL::AttribMap::AttribMap(std::initializer_list<std::pair<const std::string, std::string>> pairs)
    : std::map<std::string, std::string>(pairs) {}

std::string URL::AttribMap::ToString() const {
    std::string out;
    for (const auto& [key, value] : *this) {
        if (!out.empty()) out += '&';
        out += key;
        out += '=';
        out += value;
    }
    return out;
}

URL::URL(const std::string& address) : text(address) {}

URL::URL(const std::string& host, const std::string& path, const AttribMap& attributes)
    : scheme("http"), host(host), path(path), attributes(attributes) {}

URL::~URL() = default;

bool URL::operator==(const URL& other) const {
    return scheme == other.scheme && host == other.host && path == other.path &&
           attributes == other.attributes && text == other.text;
}

void URL::Escape(void* curl) {
    if (!text.empty()) return;
    std::string composed = scheme + "://" + host + path + "?";
    for (const auto& [key, value] : attributes) {
        composed += key;
        composed += '=';
        // curl_easy_escape takes an int length; longer values cannot be query values anyway.
        char* escaped = curl_easy_escape(static_cast<CURL*>(curl), value.data(),
                                         static_cast<int>(value.size()));
        if (escaped) {
            composed += escaped;
            curl_free(escaped);
        }
        composed += '&';
    }
    composed.pop_back();
    text = std::move(composed);
}

std::string URL::SchemeOf(const std::string& address) {
    const auto colon = address.find("://");
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = address.substr(0, colon);
    for (char& c : scheme) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!ok) return {};
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return scheme;
}

bool URL::IsHttpAddress(const std::string& address) {
    const std::string scheme = SchemeOf(address);
    return scheme == "http" || scheme == "https";
}

}  // namespace Http
