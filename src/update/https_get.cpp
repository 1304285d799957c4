/*
 * Performs one blocking GET with a fresh curl handle and returns its status and body. While the
 * transfer runs, libcurl hands each piece of the body to on_body, which shares a Transfer with
 * https_get and can stop the transfer by accepting nothing. Such a stop looks like a write error
 * to libcurl, so https_get then works out whether the cap, the status or the transport was behind
 * it.
 */
#include "update/https_get.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "platform/browser/http_message.h"

namespace mirelda::update {

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What on_body needs to know and what it reports. It borrows the handle and the request, so both
// must outlive the transfer.
struct Transfer {
    CURL* curl = nullptr;
    const HttpsRequest* request = nullptr;
    HttpsResponse response;
    bool too_large = false;
};

// Keeps the body of a 2xx answer only; any other answer stops the transfer
// before its body is read.  (Followed redirects never reach here.)
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // Returning fewer bytes than were offered makes libcurl end the transfer with
    // CURLE_WRITE_ERROR; https_get counts on that code.
    if (status < 200 || status > 299) return 0;
    std::size_t n = size * count;
    // Tested before appending, so the body never grows past the cap. A body of exactly `max_body`
    // bytes is accepted.
    if (t->response.body.size() + n > t->request->max_body) {
        t->too_large = true;
        return 0;
    }
    t->response.body.append(data, n);
    return n;
}

Result<void> global_init() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    // The set-up runs once for the process even when several threads arrive together. Its code is
    // kept, so a failed set-up is reported again to later callers and not retried.
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK) return AppError::io_other(curl_easy_strerror(code));
    return ok();
}

}  // namespace

Result<HttpsResponse> https_get(const HttpsRequest& request) {
    TRY(global_init());
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return AppError::io_other("the HTTP client could not be set up");
    std::string accept = "Accept: " + request.accept;
    // libcurl keeps a pointer to this list and makes no copy, so the list has to live until the
    // transfer is over.
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, accept.c_str()));
    Transfer t;
    t.curl = curl.get();
    t.request = &request;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
        // Clears the default certificate directory, which would otherwise be consulted beside
        // `ca_file`.
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_seconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.low_speed_seconds);
    // Keeps libcurl from using signals for its time-outs, which would be unsuitable in a program
    // with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    CURLcode code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
    // Comes before the look at `code`, because the cap also ends in CURLE_WRITE_ERROR and needs
    // its own text.
    if (t.too_large) {
        return AppError::io_other(fmt::format("the response is larger than {} bytes", request.max_body));
    }
    bool refused_status = t.response.status < 200 || t.response.status > 299;
    // A 404 with a body is stopped by on_body, yet it is an answer and not a transport failure, so
    // the caller gets the status. A failed connection leaves status 0 but another code, and stays
    // an error.
    if (code == CURLE_WRITE_ERROR && refused_status) code = CURLE_OK;
    if (code != CURLE_OK) {
        return AppError::io_other(error[0] != '\0' ? std::string(error) : curl_easy_strerror(code));
    }
    if (refused_status) t.response.body.clear();
    return std::move(t.response);
}

std::string_view reason_phrase(long status) {
    // The browser mode's table: one list of reason phrases in the program.
    std::string_view phrase = platform::http::reason_phrase(static_cast<int>(status));
    return phrase == "Unknown" ? "<unknown status code>" : phrase;
}

}  // namespace mirelda::update
