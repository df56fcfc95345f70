#pragma once
// An address, either given whole (sent exactly as passed in) or composed from scheme, host,
// path and query attributes; a composed address gets its text from Escape(), which the router
// calls just before the transfer starts.

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "NetworkExport.h"

namespace Http {

class NETWORK_API URL {
  public:
    // Query attributes, kept in ascending byte-wise key order, which fixes their order on the
    // wire. Inserting a key that is present keeps the old value; only operator[] overwrites.
    class NETWORK_API AttribMap : public std::map<std::string, std::string> {
      public:
        AttribMap() = default;
        // Pairs inserted in list order; for a key given twice the first value stays.
        AttribMap(std::initializer_list<std::pair<const std::string, std::string>> pairs);

        // key=value for every entry in key order, joined by "&"; values are not escaped.
        std::string ToString() const;
    };

    URL() = default;
    // A whole address.
    explicit URL(const std::string& address);
    // Composed: scheme "http", host (which may end with "/"), path appended right after it.
    URL(const std::string& host, const std::string& path, const AttribMap& attributes);
    URL(const URL&) = default;
    URL(URL&&) noexcept = default;
    URL& operator=(const URL&) = default;
    URL& operator=(URL&&) noexcept = default;
    virtual ~URL();

    bool operator==(const URL& other) const;

    // The address as sent; empty for a composed URL that has not been escaped yet.
    const std::string& ToString() const { return text; }
    const AttribMap& GetAttribMap() const { return attributes; }

    const std::string& Scheme() const { return scheme; }
    // A composed URL may use "https"; the router refuses every scheme but http and https.
    void Scheme(const std::string& value) { scheme = value; }
    const std::string& Host() const { return host; }
    const std::string& Path() const { return path; }

    // Composes the text when it is empty: scheme "://" host path "?" then key=escaped-value
    // pairs joined by "&" (no "?" without attributes). Values are percent-encoded by libcurl
    // on the given easy handle (every byte but ASCII letters, digits and "-._~"); keys are not.
    void Escape(void* curl);

    // The scheme of an address ("http" of "HTTP://x"), lower-cased; empty when it has none.
    static std::string SchemeOf(const std::string& address);
    // True when the address names the http or https scheme; the only ones the router allows.
    static bool IsHttpAddress(const std::string& address);
    // True for an https address, or an http one whose host is an IP literal of this machine
    // (127.0.0.0/8 or [::1]); false for every other address and for one that does not parse.
    static bool IsHttpsOrLoopback(const std::string& address);

  private:
    std::string scheme;
    std::string host;
    std::string path;
    AttribMap attributes;
    std::string text;
};

}  // namespace Http
