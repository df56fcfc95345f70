#pragma once
// Where the server client sends its requests and the access token it sends, as settings:
//   1. built-in defaults: scheme "http", host kDefaultHost, path "index.php", the built-in token;
//   2. the [Server] section of the program's settings file (~/.config/Capvane/Capvane.ini):
//      keys "scheme", "host", "path", "token";
//   3. the environment: CAPVANE_API_BASE ("http://host[:port]/path", replaces scheme, host and
//      path) and CAPVANE_API_TOKEN.
// Later sources win. A scheme other than http or https is ignored (the earlier value stays).

#include <string>

#include "TesselExport.h"

namespace tessel {

struct TESSEL_API ServerSettings {
    // The maker's API host is a product setting; until it is configured the reserved ".invalid"
    // name guarantees that nothing (the MAC address among the common parameters) reaches a
    // stranger's server.
    static constexpr const char* kDefaultHost = "api.capvane.invalid/";
    static constexpr const char* kDefaultToken = "QM7TRV2LHD8WXN4B";

    std::string scheme = "http";
    std::string host = kDefaultHost;  // ends with "/": the path follows it directly
    std::string path = "index.php";
    std::string token = kDefaultToken;

    // Defaults, then the settings file, then the environment.
    static ServerSettings Load();

    // Takes scheme, host and path from "scheme://host/path"; false (nothing changed) for an
    // address that is not http or https or has no host.
    bool SetBase(const std::string& base);
};

}  // namespace tessel
