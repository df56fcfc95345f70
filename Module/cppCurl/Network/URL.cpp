/*
 * Builds and checks addresses. AttribMap joins its pairs without escaping. Escape composes the
 * sent text once, from scheme, host, path and libcurl-escaped attribute values, and leaves any
 * existing text alone. SchemeOf does a plain text check of the scheme. IsHttpsOrLoopback hands the
 * whole address to libcurl's URL parser and tests the host it reports.
 */
#include "URL.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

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
    // Text is already set, either a whole address or one composed earlier, so a second call
    // changes nothing.
    if (!text.empty()) return;
    std::string composed = scheme + "://" + host + path + "?";
    for (const auto& [key, value] : attributes) {
        composed += key;
        composed += '=';
        // curl_easy_escape takes an int length; longer values cannot be query values anyway.
        char* escaped = curl_easy_escape(static_cast<CURL*>(curl), value.data(),
                                         static_cast<int>(value.size()));
        // If escaping fails, the key stays with an empty value.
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
    // "://x" has an empty scheme and is treated like an address with no scheme.
    if (colon == std::string::npos || colon == 0) return {};
    std::string scheme = address.substr(0, colon);
    for (char& c : scheme) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!ok) return {};
        // Only ASCII capitals are lowered, which is enough because only ASCII letters pass the
        // check above.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return scheme;
}

bool URL::IsHttpAddress(const std::string& address) {
    const std::string scheme = SchemeOf(address);
    return scheme == "http" || scheme == "https";
}

bool URL::IsHttpsOrLoopback(const std::string& address) {
    // Parsed as the transfer parses it, so user information ("127.0.0.1@host") and look-alike
    // names never pass for this machine; libcurl writes numeric forms such as "127.1" or
    // "0x7f000001" as the dotted address it will connect to.
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return false;
    auto part = [&url](CURLUPart which) {
        char* text = nullptr;
        if (curl_url_get(url.get(), which, &text, 0) != CURLUE_OK) return std::string();
        std::string copy = text;
        curl_free(text);
        return copy;
    };
    const std::string scheme = part(CURLUPART_SCHEME);
    if (scheme == "https") return true;
    if (scheme != "http") return false;
    const std::string host = part(CURLUPART_HOST);
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    // libcurl reports IPv6 hosts in brackets, so they are stripped before parsing; "[]" fails the
    // size test.
    return host.size() > 2 && host.front() == '[' && host.back() == ']' &&
           inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 &&
           IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace Http
