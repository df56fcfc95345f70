#pragma once
// One move-only owner per kind of libcurl handle the worker creates. Internal to the router.

#include <curl/curl.h>

#include <memory>

namespace Http::detail {

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct MimeFree {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using MimeHandle = std::unique_ptr<curl_mime, MimeFree>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

}  // namespace Http::detail
