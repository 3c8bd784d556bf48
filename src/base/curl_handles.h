#pragma once
// Owners of libcurl's handles and its one-time start, for the programs'
// clients that speak through it (the SMTP client, the viewer's client of the
// Host). Header only: a user links libcurl itself.
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace tw {

struct CurlFree {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using CurlHandle = std::unique_ptr<CURL, CurlFree>;
using CurlList = std::unique_ptr<curl_slist, CurlFree>;
using CurlUrl = std::unique_ptr<CURLU, CurlFree>;

// libcurl's global start, once per process, before the first handle.
inline void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace tw
