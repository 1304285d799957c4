/*
 * Parses requests and builds response heads over plain strings. A caller passes its receive buffer
 * to parse_request_head until the head is complete, asks body_framing how the body ends, then
 * feeds the remaining bytes to a BodyReader. The head parser keeps no state and starts over on
 * each call, while the reader remembers its place, so input may be cut at any byte. Both report
 * how many bytes they used, which lets the caller keep the rest for the next request.
 */
#include "platform/browser/http_message.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace mirelda::platform::http {

namespace {

// kMaxChunkLine bounds one size or trailer line, kMaxTrailer the sum of the trailer lines with
// their CRLFs. Neither kind of line counts towards the body's limit, so they need bounds of their
// own.
constexpr std::size_t kMaxChunkLine = 4096;
constexpr std::size_t kMaxTrailer = std::size_t{16} * 1024;

bool is_tchar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
    // all_of is true for an empty range, so emptiness needs its own test; is_field_value has none
    // because an empty value is allowed.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

// Field values: visible characters, spaces, tabs and bytes above ASCII.
bool is_field_value(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c != 0x7F);
    });
}

bool is_target(std::string_view s) {
    return !s.empty() && s.front() == '/' && std::all_of(s.begin(), s.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c > 0x20 && c < 0x7F;
    });
}

char lower(char c) {
    // Changes ASCII letters only, so comparing names does not depend on the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    // The size test must come first, because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool parse_request_line(std::string_view line, RequestHead& head) {
    auto first = line.find(' ');
    if (first == std::string_view::npos) return false;
    auto second = line.find(' ', first + 1);
    // Exactly two spaces are accepted, so "GET  / HTTP/1.1" with a doubled space fails. The head
    // is written only after every check, and a refused line leaves it untouched.
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return false;
    std::string_view method = line.substr(0, first);
    std::string_view target = line.substr(first + 1, second - first - 1);
    std::string_view version = line.substr(second + 1);
    if (!is_token(method) || !is_target(target)) return false;
    if (version == "HTTP/1.1") {
        head.http10 = false;
    } else if (version == "HTTP/1.0") {
        head.http10 = true;
    } else {
        return false;
    }
    head.method = std::string(method);
    head.target = std::string(target);
    return true;
}

}  // namespace

std::optional<std::string> RequestHead::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (same_name(k, name)) return v;
    }
    return std::nullopt;
}

std::size_t RequestHead::header_count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(),
                                                  [&](const auto& h) { return same_name(h.first, name); }));
}

HeadParse parse_request_head(std::string_view bytes, std::size_t max_head) {
    HeadParse out;
    // Empty lines before a request are allowed (a client's stray CRLF after a body).
    std::size_t start = 0;
    while (bytes.size() >= start + 2 && bytes[start] == '\r' && bytes[start + 1] == '\n') start += 2;
    std::size_t end = bytes.find("\r\n\r\n", start);
    if (end == std::string_view::npos) {
        out.status = bytes.size() > max_head ? HeadStatus::TooLarge : HeadStatus::Incomplete;
        return out;
    }
    // The length counts from the start of bytes, skipped empty lines included, so the caller can
    // erase exactly that much. For "\r\nGET / HTTP/1.1\r\n\r\n", start is 2, end is 16 and the
    // length is 20.
    out.length = end + 4;
    if (out.length > max_head) {
        out.status = HeadStatus::TooLarge;
        return out;
    }
    // Set ahead of the checks, so that each early return below is a refusal; only a pass through
    // all the fields reaches Complete.
    out.status = HeadStatus::Malformed;
    // Keeping the last line's CRLF means the searches for a line end below cannot fail, even when
    // there are no fields.
    std::string_view text = bytes.substr(start, end + 2 - start);  // every line with its CRLF
    std::size_t eol = text.find("\r\n");
    if (!parse_request_line(text.substr(0, eol), out.head)) return out;
    for (std::size_t pos = eol + 2; pos < text.size();) {
        std::size_t next = text.find("\r\n", pos);
        std::string_view line = text.substr(pos, next - pos);
        pos = next + 2;
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return out;
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        // A name followed by a space, or a line that starts with one (a
        // folded value), is refused: both are ways to smuggle a field.
        if (!is_token(name) || !is_field_value(value)) return out;
        out.head.headers.emplace_back(std::string(name), std::string(trim(value)));
    }
    out.status = HeadStatus::Complete;
    return out;
}

std::variant<BodyFraming, int> body_framing(const RequestHead& head, std::size_t max_body) {
    BodyFraming framing;
    bool has_length = head.header_count("Content-Length") > 0;
    if (head.header_count("Transfer-Encoding") > 0) {
        // With both a length and chunks, or a repeated coding, two readers could disagree on where
        // the body ends and the next request begins.
        if (has_length || head.header_count("Transfer-Encoding") > 1) return 400;
        // The whole value must be "chunked"; a list such as "gzip, chunked" gets 501 because no
        // other coding is decoded here.
        if (!same_name(*head.header("Transfer-Encoding"), "chunked")) return 501;
        framing.kind = BodyFraming::Kind::Chunked;
        return framing;
    }
    if (!has_length) return framing;
    if (head.header_count("Content-Length") > 1) return 400;
    std::string value = *head.header("Content-Length");
    std::uint64_t length = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // from_chars takes no sign or leading space for an unsigned number and stops at the first
    // other character, so "+5" and "5, 5" both fail. A number too big for 64 bits also gives 400,
    // not 413.
    if (value.empty() || ec != std::errc() || ptr != value.data() + value.size()) return 400;
    if (length > max_body) return 413;
    framing.kind = BodyFraming::Kind::Length;
    framing.length = length;
    return framing;
}

BodyReader::BodyReader(BodyFraming framing, std::size_t max_body) : framing_(framing), max_body_(max_body) {
    left_ = framing.length;
    // A body without bytes is Done before the first feed, so nobody waits for input that will not
    // come.
    if (framing.kind == BodyFraming::Kind::None ||
        (framing.kind == BodyFraming::Kind::Length && framing.length == 0)) {
        status_ = Status::Done;
    }
}

std::size_t BodyReader::feed(std::string_view input, std::string& body) {
    if (status_ != Status::Reading) return 0;
    if (framing_.kind == BodyFraming::Kind::Chunked) return feed_chunked(input, body);
    // Never takes more than the declared length: with 5 bytes left and 12 in the input, 5 are
    // consumed and 7 stay for the next request.
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, input.size()));
    if (body.size() + take > max_body_) {
        status_ = Status::TooLarge;
        return 0;
    }
    body.append(input.data(), take);
    left_ -= take;
    if (left_ == 0) status_ = Status::Done;
    return take;
}

// Each step continues from step_, line_ and left_ as the last call left them.
// "3\r\nabc\r\n0\r\n\r\n" goes through SizeLine, Data, DataEnd, SizeLine and Trailer, uses 13
// bytes and appends "abc".
std::size_t BodyReader::feed_chunked(std::string_view input, std::string& body) {
    std::size_t i = 0;
    // Reads a line into line_; true once its CRLF has arrived (line_ then
    // holds it without the CRLF).
    auto read_line = [&](std::size_t cap) -> std::optional<bool> {
        while (i < input.size()) {
            line_ += input[i++];
            if (line_.size() >= 2 && line_[line_.size() - 2] == '\r' && line_.back() == '\n') {
                line_.resize(line_.size() - 2);
                return true;
            }
            // The CR is counted here, so a cap of 4096 admits at most 4095 characters before the
            // CRLF.
            if (line_.size() > cap) return std::nullopt;
        }
        return false;
    };
    while (i < input.size() && status_ == Status::Reading) {
        switch (step_) {
            case Step::SizeLine: {
                auto got = read_line(kMaxChunkLine);
                if (!got) {
                    status_ = Status::Malformed;
                    return i;
                }
                if (!*got) return i;
                std::string_view line = line_;
                std::size_t digits = 0;
                while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])))
                    ++digits;
                std::string_view rest = line.substr(digits);
                // Fifteen hex digits are 60 bits, which always fit in size, so the conversion
                // below cannot overflow. An extension after the digits is ignored: "1a;x=y" means
                // 26 bytes.
                if (digits == 0 || digits > 15 ||
                    (!rest.empty() && rest.front() != ';' && rest.front() != ' ' && rest.front() != '\t')) {
                    status_ = Status::Malformed;
                    return i;
                }
                std::uint64_t size = 0;
                std::from_chars(line.data(), line.data() + digits, size, 16);
                // Cleared only after the conversion, since line and rest are views into line_; the
                // next read_line appends and needs it empty.
                line_.clear();
                // Judged on the announced size, before the content arrives. The subtraction relies
                // on body holding no more than max_body_, which each accepted chunk preserves:
                // with a limit of 100 and 90 held, 10 passes and 11 does not.
                if (size > max_body_ - body.size()) {
                    status_ = Status::TooLarge;
                    return i;
                }
                left_ = size;
                step_ = size == 0 ? Step::Trailer : Step::Data;
                break;
            }
            case Step::Data: {
                std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, input.size() - i));
                body.append(input.data() + i, take);
                i += take;
                left_ -= take;
                if (left_ == 0) step_ = Step::DataEnd;
                break;
            }
            case Step::DataEnd: {
                auto got = read_line(2);
                // Only a bare CRLF may follow the data. "x\r\n" ends as a line but is not empty,
                // and three characters without a CRLF exceed the cap of 2.
                if (!got || (*got && !line_.empty())) {
                    status_ = Status::Malformed;
                    return i;
                }
                if (!*got) return i;
                step_ = Step::SizeLine;
                break;
            }
            case Step::Trailer: {
                std::size_t before = i;
                auto got = read_line(kMaxChunkLine);
                // Added up over all trailer lines and calls. The fields themselves are discarded
                // and never reach body.
                trailer_bytes_ += i - before;
                if (!got || trailer_bytes_ > kMaxTrailer) {
                    status_ = Status::Malformed;
                    return i;
                }
                if (!*got) return i;
                if (line_.empty()) {
                    step_ = Step::Finished;
                    status_ = Status::Done;
                }
                line_.clear();
                break;
            }
            case Step::Finished:
                return i;
        }
    }
    return i;
}

std::string_view reason_phrase(int status) {
    // A status that is newly sent needs a case here, or its response line says "Unknown".
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Content Too Large";
        case 416:
            return "Range Not Satisfiable";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Unknown";
    }
}

std::string response_head(int status, const HeaderList& headers, std::optional<std::uint64_t> content_length,
                          bool close) {
    std::string out =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
    auto breaks = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
    for (const auto& [name, value] : headers) {
        // A line break would end the field early and turn the remainder into another field or the
        // end of the head, so the whole field is dropped.
        if (breaks(name) || breaks(value)) continue;
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    // Tests for presence, not for zero: an empty body still announces "Content-Length: 0". An
    // event stream passes none, and its end is the closing of the connection.
    if (content_length) out += "Content-Length: " + std::to_string(*content_length) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    return out;
}

bool has_token(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        auto comma = value.find(',');
        // Compares whole list elements, so "keep-alive, Close" contains "close" but "closed" does
        // not. Without a comma, substr takes all that remains.
        if (same_name(trim(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace mirelda::platform::http
