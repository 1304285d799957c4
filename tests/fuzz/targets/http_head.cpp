// The browser mode's request head as its server reads it: the head parsed
// from the bytes received so far (the whole input and a cut of it), the body
// framing it announces, the session check on its fields, and the local-file
// answer to its path and Range field.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/browser/file_route.h"
#include "platform/browser/http_message.h"
#include "platform/browser/session.h"
#include "support/fuzz_input.h"

namespace {

using namespace mirelda::platform;

// The server's own limits (http_server.h).
constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kMaxBody = 4 * 1024 * 1024;

void look_at(const http::RequestHead& head) {
    (void)http::body_framing(head, kMaxBody);
    (void)http::has_token(head.header("Connection").value_or(""), "close");
    (void)head.header_count("Host");
    const SessionKeys keys{"token0123456789", "session0123456789", 8080};
    (void)check_request(keys,
                        RequestFacts{head.method, head.target, head.header("Host"), head.header("Origin"),
                                     head.header("Sec-Fetch-Site"), head.header("Cookie")});
    // The served folder holds one small file, so that a path and a range can
    // reach a real answer.
    static const std::string root = [] {
        const std::uint8_t content[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        std::filesystem::create_directories(mirelda::fuzz::input_folder() / "served");
        mirelda::fuzz::write_input_file("served/a.jpg", {content, sizeof content - 1});
        return (mirelda::fuzz::input_folder() / "served").string();
    }();
    std::string path = target_path(head.target);
    std::string_view encoded(path);
    if (!encoded.empty() && encoded.front() == '/') encoded.remove_prefix(1);
    (void)http::local_file_response(root, {}, encoded, head.header("Range").value_or(""));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    http::HeadParse whole = http::parse_request_head(bytes, kMaxHead);
    if (whole.status == http::HeadStatus::Complete) {
        if (whole.length == 0 || whole.length > bytes.size()) __builtin_trap();
        look_at(whole.head);
        // Fewer bytes than the head are not a complete head.
        http::HeadParse cut = http::parse_request_head(bytes.substr(0, whole.length - 1), kMaxHead);
        if (cut.status == http::HeadStatus::Complete) __builtin_trap();
    }
    return 0;
}
