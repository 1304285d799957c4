// The browser mode's request body reader: the framing (a length or chunks,
// chosen by the input's first byte, with a small limit so that the limit is
// reached too) fed with the rest of the input in pieces whose sizes the
// input's second byte chooses, as the bytes come off a socket.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/browser/http_message.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelda::platform::http;
    mirelda::fuzz::InputCutter input(data, size);
    const std::uint8_t choice = input.byte();
    const std::size_t piece = 1 + input.byte();
    BodyFraming framing;
    framing.kind = (choice & 1) != 0 ? BodyFraming::Kind::Chunked : BodyFraming::Kind::Length;
    framing.length = choice >> 1;
    const std::size_t max_body = (choice & 2) != 0 ? 64 : 4096;
    if (framing.kind == BodyFraming::Kind::Length && framing.length > max_body) return 0;  // refused before

    BodyReader reader(framing, max_body);
    std::string body;
    std::string_view rest = input.rest_text();
    std::string in;  // what was received and not consumed yet, as the server keeps it
    while (reader.status() == BodyReader::Status::Reading && !rest.empty()) {
        const std::size_t n = std::min(piece, rest.size());
        in.append(rest.substr(0, n));
        rest.remove_prefix(n);
        const std::size_t used = reader.feed(in, body);
        if (used > in.size()) __builtin_trap();
        in.erase(0, used);
    }
    if (body.size() > max_body) __builtin_trap();
    if (reader.status() == BodyReader::Status::Done && framing.kind == BodyFraming::Kind::Length &&
        body.size() != framing.length)
        __builtin_trap();
    return 0;
}
