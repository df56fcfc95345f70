#pragma once
// The reply of one transfer: the body (a Memory), the libcurl result code, the identity of the
// easy handle that performed it, and what the worker read from the handle before releasing it
// (the HTTP status and the announced length), since nobody may touch the handle afterwards.

#include <curl/curl.h>

#include <cstdint>

#include "Memory.h"
#include "NetworkExport.h"

namespace Http {

class NETWORK_API Response : public Memory {
  public:
    Response() = default;
    Response(const Response&) = default;
    Response(Response&&) noexcept = default;
    Response& operator=(const Response&) = default;
    Response& operator=(Response&&) noexcept = default;
    ~Response() override;

    CURLcode CurlCode() const { return code; }
    void CurlCode(CURLcode value) { code = value; }

    // Identifies the transfer only; the handle is released before anyone sees the response.
    void* Curl() const { return curl; }
    void Curl(void* handle) { curl = handle; }

    // The HTTP status of the last response received, 0 when none arrived.
    long HttpStatus() const { return httpStatus; }
    void HttpStatus(long status) { httpStatus = status; }

    // The length the server announced for the body, -1 when it announced none.
    std::int64_t ContentLength() const { return contentLength; }
    void ContentLength(std::int64_t length) { contentLength = length; }

    bool operator==(const Response& other) const {
        return Memory::operator==(other) && code == other.code && curl == other.curl;
    }

  private:
    CURLcode code = CURLE_OK;
    void* curl = nullptr;
    long httpStatus = 0;
    std::int64_t contentLength = -1;
};

}  // namespace Http
