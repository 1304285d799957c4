// HTTP/1.1 messages as the browser mode's server reads and writes them: the
// request head (request line and header fields) parsed from the bytes
// received so far, the request body in either transfer form (a length, or
// chunks) with one limit on its size, and the head of a response.  Pure:
// nothing here touches a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mirelda::platform::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RequestHead {
    std::string method;
    std::string target;  // the path and the query, as sent
    bool http10 = false;
    HeaderList headers;

    // The first value of the field, its name in any case; none when absent.
    std::optional<std::string> header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
};

enum class HeadStatus { Incomplete, Complete, Malformed, TooLarge };

struct HeadParse {
    HeadStatus status = HeadStatus::Incomplete;
    std::size_t length = 0;  // Complete: the bytes of the head, its blank line included
    RequestHead head;
};

// Reads the head at the start of `bytes`.  Lines end with CRLF; a request
// line other than "METHOD /target HTTP/1.x", a folded or ill-formed field,
// or a control character is Malformed; a head longer than `max_head` is
// TooLarge, whether complete or not.
HeadParse parse_request_head(std::string_view bytes, std::size_t max_head);

// How the request's body is delimited.
struct BodyFraming {
    enum class Kind { None, Length, Chunked } kind = Kind::None;
    std::uint64_t length = 0;
};
// The framing the head announces, or the status that refuses it: 400 for an
// ill-formed or repeated length, or a length beside chunks; 501 for another
// transfer coding; 413 for a length above `max_body`.
std::variant<BodyFraming, int> body_framing(const RequestHead& head, std::size_t max_body);

// Takes the body in as its bytes arrive, decoding chunks, and stops at
// `max_body` bytes of content whatever the form.
class BodyReader {
  public:
    enum class Status { Reading, Done, Malformed, TooLarge };

    BodyReader(BodyFraming framing, std::size_t max_body);
    // Consumes what belongs to the body from `input`, appending the content
    // to `body`; returns the number of bytes consumed (the rest belongs to
    // the next request).
    std::size_t feed(std::string_view input, std::string& body);
    Status status() const { return status_; }

  private:
    enum class Step { SizeLine, Data, DataEnd, Trailer, Finished };

    std::size_t feed_chunked(std::string_view input, std::string& body);

    BodyFraming framing_;
    std::size_t max_body_;
    Status status_ = Status::Reading;
    Step step_ = Step::SizeLine;
    std::uint64_t left_ = 0;  // of the declared length, or of the current chunk
    std::string line_;        // a size or trailer line being read
    std::size_t trailer_bytes_ = 0;
};

// "HTTP/1.1 <status> <reason>", the fields, a Content-Length when given,
// "Connection: close" when `close`, and the blank line.  A field whose name
// or value holds a line break is left out.
std::string response_head(int status, const HeaderList& headers, std::optional<std::uint64_t> content_length,
                          bool close);

std::string_view reason_phrase(int status);

// Whether a comma-separated field value (Connection) lists `token`, in any case.
bool has_token(std::string_view value, std::string_view token);

}  // namespace mirelda::platform::http
