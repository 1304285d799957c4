// The desktop backend's two URI schemes: "mirelda" answers from the embedded
// interface files on the main thread (a table lookup and a small
// decompression); "asset" opens and reads local files on the file pool and
// answers through the main loop, with byte ranges for seeking videos.
#include <gio/gunixinputstream.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/desktop/desktop_shell.h"
#include "platform/interface_files.h"
#include "platform/local_files.h"
#include "platform/owned_fd.h"
#include "platform/url_text.h"

namespace mirelda::platform::desktop {

namespace {

// A partial answer carries at most this much; the player asks for the rest.
constexpr std::uint64_t kMaxRangeBytes = std::uint64_t{8} * 1024 * 1024;

// Built by answer_file on the file pool and used up by answer_file_request on the main loop. The
// content is in either `stream` or `body`: an open `stream` wins, otherwise `body` is sent, even
// when it is empty.
struct FileAnswer {
    guint status = 200;
    std::string content_type = "text/plain";
    std::string content_range;
    std::string body;
    OwnedFd stream;  // the whole file, streamed, when open
    std::uint64_t stream_length = 0;
};

const char* reason_of(guint status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        default:
            return "";
    }
}

// The path part of a URI of `prefix` ("mirelda://app"), without query or fragment.
std::optional<std::string> path_after(const char* uri, std::string_view prefix) {
    // A null URI becomes an empty view, which fails the prefix test below and gives none instead
    // of a crash.
    std::string_view u(uri != nullptr ? uri : "");
    if (u.substr(0, prefix.size()) != prefix) return std::nullopt;
    u.remove_prefix(prefix.size());
    auto cut = u.find_first_of("?#");
    if (cut != std::string_view::npos) u = u.substr(0, cut);
    return std::string(u);
}

// Takes over the caller's reference to `stream`, so the caller must not use or release it
// afterwards. The reference to `request` stays the caller's affair. `length` must match what the
// stream delivers.
void finish(WebKitURISchemeRequest* request, guint status, const std::string& content_type,
            const std::vector<std::pair<std::string, std::string>>& headers, GInputStream* stream,
            gint64 length) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, status, reason_of(status));
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // The header list replaces the response's own, so it names the type too.
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", content_type.c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, h);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response took its own reference to the stream and the request took one to the response,
    // so only the local ones are dropped here.
    g_object_unref(response);
    g_object_unref(stream);
}

// Moves `bytes` to a heap string that the GBytes frees with its last reference, so the stream can
// outlive this call without a second copy of the data.
GInputStream* memory_stream(std::string bytes, gint64& length) {
    // Taken before the move below, after which the size of `bytes` is no longer dependable.
    length = static_cast<gint64>(bytes.size());
    auto* owned = new std::string(std::move(bytes));
    GBytes* b = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(b);
    g_bytes_unref(b);
    return stream;
}

// The answer is finished before this returns, so unlike on_file_request it needs no extra
// reference to the request.
void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    auto path = path_after(webkit_uri_scheme_request_get_uri(request), kAppOrigin);
    InterfaceResponse answer = path ? serve_interface_file(shell->context, *path)
                                    : InterfaceResponse{500, "text/plain", "asset not found: "};
    std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Security-Policy", shell->page_policy},
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-cache"},
    };
    gint64 length = 0;
    GInputStream* stream = memory_stream(std::move(answer.body), length);
    finish(request, static_cast<guint>(answer.status), answer.content_type, headers, stream, length);
}

// Runs on a pool thread and so touches no WebKit object: it works on plain strings and leaves its
// result in a FileAnswer.
FileAnswer answer_file(Shell& shell, const std::string& path, const std::string& range_header) {
    FileAnswer a;
    std::optional<std::string> root;
    if (shell.context.local_file_root) root = shell.context.local_file_root(AppHandle(shell.shared));
    LocalFile file = open_local_file(root, path, shell.context.local_file_private);
    if (file.status != LocalFileStatus::Found) {
        // Only a missing file gives 404; every other status that is not Found becomes 403.
        a.status = file.status == LocalFileStatus::NotFound ? 404 : 403;
        return a;
    }
    ByteRange range = parse_byte_range(range_header, file.size, kMaxRangeBytes);
    a.content_type = file.content_type;
    switch (range.kind) {
        case ByteRange::Kind::Unsatisfiable:
            a.status = 416;
            a.content_type = "text/plain";
            a.content_range = "bytes */" + std::to_string(file.size);
            return a;
        case ByteRange::Kind::Partial: {
            // Both ends of the range are inclusive, hence the + 1: 0 to 99 is 100 bytes.
            auto bytes = file.read_at(range.first, static_cast<std::size_t>(range.last - range.first + 1));
            if (!bytes.ok()) {
                a.status = 500;
                a.content_type = "text/plain";
                return a;
            }
            a.status = 206;
            // The end is worked out from the bytes really read, so a short read still gets a
            // header that fits its body: 50 bytes read from 100 on in a file of 1000 give "bytes
            // 100-149/1000". An empty read skips the - 1, which would otherwise name an end before
            // the start.
            a.content_range = "bytes " + std::to_string(range.first) + "-" +
                              std::to_string(range.first + bytes->size() - (bytes->empty() ? 0 : 1)) + "/" +
                              std::to_string(file.size);
            a.body = std::move(bytes).release_value();
            return a;
        }
        case ByteRange::Kind::Whole:
            a.status = 200;
            a.stream_length = file.size;
            // The descriptor passes to the answer here; without the release, `file` would keep its
            // hold on it when this function returns.
            a.stream = file.release();
            return a;
    }
    return a;
}

// Answers a local-file request on the main thread and lets go of the
// reference taken for it.
void answer_file_request(WebKitURISchemeRequest* request, FileAnswer& answer) {
    // Sent with every status, refusals included. The last entry lets pages of the interface's
    // origin read the answer although it comes from another scheme.
    std::vector<std::pair<std::string, std::string>> headers{
        {"Accept-Ranges", "bytes"},
        {"Cache-Control", "no-cache"},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", "sandbox; default-src 'none'"},
        {"Access-Control-Allow-Origin", kAppOrigin},
    };
    if (!answer.content_range.empty()) headers.emplace_back("Content-Range", answer.content_range);
    gint64 length = 0;
    GInputStream* stream = nullptr;
    if (answer.stream.is_open()) {
        // TRUE makes the stream close the descriptor, and release() ends the OwnedFd's claim to
        // it, so that it is closed once.
        stream = g_unix_input_stream_new(answer.stream.release(), TRUE);
        length = static_cast<gint64>(answer.stream_length);
    } else {
        stream = memory_stream(std::move(answer.body), length);
    }
    finish(request, answer.status, answer.content_type, headers, stream, length);
    g_object_unref(request);
}

void on_file_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    auto encoded = path_after(webkit_uri_scheme_request_get_uri(request), kFileOrigin);
    // Decoding comes after path_after has cut the query and fragment, so an encoded "%3F" or "%23"
    // stays part of the file name. A URI of another origin goes on as an empty path.
    std::string path = encoded ? percent_decode(*encoded) : std::string();
    // "asset://localhost/" + the encoded absolute path: the path's own "/"
    // may or may not have been encoded.
    if (path.size() >= 2 && path[0] == '/' && path[1] == '/') path.erase(0, 1);
    std::string range;
    // Without headers or without a Range among them, `range` stays empty and is passed to
    // parse_byte_range like that.
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
        if (const char* r = soup_message_headers_get_one(h, "Range")) range = r;
    }
    // The job holds a reference to the request until the answer is given
    // on the main loop; a job refused by the pool never runs, and the answer
    // is given here.
    g_object_ref(request);
    // `path` and `range` are moved into the job, so the refusal branch below must not use them.
    // `shell` is held as a bare pointer and must outlive the job.
    auto queued = shell->file_pool.submit([shell, request, path = std::move(path), range = std::move(range)] {
        // std::function needs a callable that can be copied; the shared pointer keeps the lambda
        // copyable whatever the answer holds.
        auto answer = std::make_shared<FileAnswer>(answer_file(*shell, path, range));
        on_main([request, answer] { answer_file_request(request, *answer); });
    });
    if (!queued.ok()) {
        // answer_file_request also drops the reference taken above, so this branch must not
        // release it again.
        FileAnswer refused;
        refused.status = 500;
        refused.body = error_text(queued.error());
        answer_file_request(request, refused);
    }
}

}  // namespace

bool is_app_uri(const char* uri) {
    if (uri == nullptr) return false;
    std::string_view u(uri);
    std::string_view origin(kAppOrigin);
    return u == origin ||
           (u.substr(0, origin.size()) == origin && u.size() > origin.size() && u[origin.size()] == '/');
}

// The handlers get `&shell` with no destroy callback, so the shell must stay alive and in place as
// long as the context can send requests.
void register_schemes(Shell& shell, WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_request, &shell, nullptr);
    webkit_web_context_register_uri_scheme(context, kFileScheme, on_file_request, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure keeps WebKit from treating the schemes as mixed content; CORS-enabled lets pages make
    // cross-origin requests to them, which the answer's headers then allow or not.
    for (const char* scheme : {kAppScheme, kFileScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
}

}  // namespace mirelda::platform::desktop
