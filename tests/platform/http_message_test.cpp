// Reading request heads and bodies as the browser mode's server does: what
// is complete, what is refused, and bodies in both transfer forms under one
// size limit, however the bytes are cut up on the way.
#include "platform/browser/http_message.h"

#include <gtest/gtest.h>

namespace mirelda::platform::http {
namespace {

TEST(HttpHead, HeadsAreReadOnlyWhenWholeAndWellFormed) {
    struct Case {
        const char* what;
        std::string bytes;
        HeadStatus status;
    };
    // Incomplete means that more bytes could still finish the head; Malformed means that none can.
    // Only an empty line ended by CR LF ends a head, so text with bare line feeds stays
    // Incomplete, while a lone line feed inside a head that does end is Malformed.
    const std::vector<Case> cases = {
        {"a whole head", "GET /a?b=c HTTP/1.1\r\nHost: h\r\n\r\n", HeadStatus::Complete},
        {"no fields", "GET / HTTP/1.1\r\n\r\n", HeadStatus::Complete},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", HeadStatus::Complete},
        {"empty lines first", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", HeadStatus::Complete},
        {"not ended yet", "GET / HTTP/1.1\r\nHost: h\r\n", HeadStatus::Incomplete},
        {"nothing yet", "", HeadStatus::Incomplete},
        {"bare line feeds", "GET / HTTP/1.1\nHost: h\n\n", HeadStatus::Incomplete},
        {"a folded field", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", HeadStatus::Malformed},
        {"a space before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", HeadStatus::Malformed},
        {"a field without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", HeadStatus::Malformed},
        {"a control character", "GET / HTTP/1.1\r\nA: b\x01\r\n\r\n", HeadStatus::Malformed},
        {"a line feed in a value", "GET / HTTP/1.1\r\nA: b\nc\r\n\r\n", HeadStatus::Malformed},
        {"an absolute target", "GET http://h/ HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
        {"a target with a space", "GET /a b HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
        {"another version", "GET / HTTP/2.0\r\n\r\n", HeadStatus::Malformed},
        {"no version", "GET /\r\n\r\n", HeadStatus::Malformed},
        {"a method that is no token", "G(T / HTTP/1.1\r\n\r\n", HeadStatus::Malformed},
        {"too long", "GET /" + std::string(200, 'a') + " HTTP/1.1\r\n\r\n", HeadStatus::TooLarge},
        {"too long and not ended", "GET /" + std::string(200, 'a'), HeadStatus::TooLarge},
    };
    for (const auto& c : cases) {
        // With a limit of 128 bytes both long cases are TooLarge. The second has 205 bytes and no
        // end: it must not count as Incomplete, or a server would go on collecting a head that can
        // no longer be accepted.
        EXPECT_EQ(parse_request_head(c.bytes, 128).status, c.status) << c.what;
    }
}

TEST(HttpHead, TheFieldsAreKeptInOrderAndFoundInAnyCase) {
    std::string bytes =
        "POST /__mirelda/ipc/x?y HTTP/1.1\r\nHost: 127.0.0.1:5\r\ncookie:  a=b \r\nX-A: 1\r\nx-a: "
        "2\r\n\r\nBODY";
    HeadParse p = parse_request_head(bytes, 1024);
    ASSERT_EQ(p.status, HeadStatus::Complete);
    // The length runs through the empty line and leaves out the 4 bytes of BODY, so it is the
    // offset at which the body starts.
    EXPECT_EQ(p.length, bytes.size() - 4);
    EXPECT_EQ(p.head.method, "POST");
    EXPECT_EQ(p.head.target, "/__mirelda/ipc/x?y");
    EXPECT_FALSE(p.head.http10);
    EXPECT_EQ(p.head.header("HOST"), "127.0.0.1:5");
    // Blanks around a value are dropped: "  a=b " is found as "a=b".
    EXPECT_EQ(p.head.header("Cookie"), "a=b");
    // Of two fields whose names differ only in case, the lookup gives the first; header_count is
    // what reveals the second.
    EXPECT_EQ(p.head.header("x-A"), "1");
    EXPECT_EQ(p.head.header_count("X-A"), 2u);
    // A field that is absent gives nullopt, not an empty string.
    EXPECT_EQ(p.head.header("Origin"), std::nullopt);
}

TEST(HttpBody, TheFramingIsTakenFromTheHeadOrRefused) {
    struct Case {
        const char* what;
        HeaderList headers;
        // Either the framing to read the body with, or the HTTP status to refuse the request with.
        std::variant<BodyFraming, int> expected;
    };
    using K = BodyFraming::Kind;
    // 413 is for a readable number above the limit; 400 is for a length that cannot be trusted as
    // a number, which includes 23 digits that overflow 64 bits. Two lengths are refused even when
    // they agree, and so is a length beside chunks, because two readers could then place the end
    // of the body differently. A coding other than plain chunked gives 501.
    const std::vector<Case> cases = {
        {"nothing", {}, BodyFraming{K::None, 0}},
        {"a length", {{"Content-Length", "12"}}, BodyFraming{K::Length, 12}},
        {"the limit itself", {{"Content-Length", "100"}}, BodyFraming{K::Length, 100}},
        {"chunks", {{"Transfer-Encoding", "Chunked"}}, BodyFraming{K::Chunked, 0}},
        {"above the limit", {{"Content-Length", "101"}}, 413},
        {"a huge length", {{"Content-Length", "99999999999999999999999"}}, 400},
        {"a signed length", {{"Content-Length", "+5"}}, 400},
        {"a list of lengths", {{"Content-Length", "5, 5"}}, 400},
        {"two lengths", {{"Content-Length", "5"}, {"Content-Length", "5"}}, 400},
        {"an empty length", {{"Content-Length", ""}}, 400},
        {"chunks and a length", {{"Transfer-Encoding", "chunked"}, {"Content-Length", "5"}}, 400},
        {"another coding", {{"Transfer-Encoding", "gzip, chunked"}}, 501},
        {"chunks twice", {{"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}, 400},
    };
    for (const auto& c : cases) {
        RequestHead head;
        head.method = "POST";
        head.target = "/";
        head.headers = c.headers;
        auto got = body_framing(head, 100);
        // An assertion that stops the test, because std::get below throws when the two variants
        // hold different alternatives.
        ASSERT_EQ(got.index(), c.expected.index()) << c.what;
        if (auto* status = std::get_if<int>(&got)) {
            EXPECT_EQ(*status, std::get<int>(c.expected)) << c.what;
        } else {
            EXPECT_EQ(std::get<BodyFraming>(got).kind, std::get<BodyFraming>(c.expected).kind) << c.what;
            EXPECT_EQ(std::get<BodyFraming>(got).length, std::get<BodyFraming>(c.expected).length) << c.what;
        }
    }
}

// Feeds `bytes` in pieces of `step` bytes, as a slow peer would send them.
std::pair<BodyReader::Status, std::string> read_body(BodyFraming framing, std::size_t max,
                                                     const std::string& bytes, std::size_t step,
                                                     std::string* rest = nullptr) {
    BodyReader reader(framing, max);
    std::string body;
    std::string pending;
    // The loop ends as soon as the reader leaves Reading, so later bytes are never offered to it.
    // `step` must not be 0, or `i` would stand still.
    for (std::size_t i = 0; i < bytes.size() && reader.status() == BodyReader::Status::Reading; i += step) {
        pending += bytes.substr(i, step);
        // The reader says how many bytes it used. The others stay in `pending` and are offered
        // again in front of the next piece, which lets a chunk's size line arrive in parts.
        std::size_t used = reader.feed(pending, body);
        pending.erase(0, used);
        // What follows the body is the unused end of this piece plus the pieces never fed.
        // std::min is needed because the last step may pass the end of `bytes`, where substr would
        // throw.
        if (reader.status() == BodyReader::Status::Done && rest != nullptr) {
            *rest = pending + bytes.substr(std::min(bytes.size(), i + step));
        }
    }
    return {reader.status(), body};
}

TEST(HttpBody, ChunksAreDecodedHoweverTheBytesArrive) {
    using S = BodyReader::Status;
    const BodyFraming chunked{BodyFraming::Kind::Chunked, 0};
    struct Case {
        const char* what;
        std::string bytes;
        S status;
        std::string body;
    };
    // The limit is 10 decoded bytes, and sizes are hexadecimal: A is 10 and passes, b is 11 and is
    // refused on its size line, before any data. 6 and then 5 also make 11, so the second chunk is
    // refused with the first already delivered. Seventeen digits are refused although their value
    // is 1; sixteen fill 64 bits.
    const std::vector<Case> cases = {
        {"two chunks", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", S::Done, "abcde"},
        {"hexadecimal sizes", "A\r\n0123456789\r\n0\r\n\r\n", S::Done, "0123456789"},
        {"extensions and trailers", "3;x=y\r\nabc\r\n0;z\r\nT: 1\r\nU: 2\r\n\r\n", S::Done, "abc"},
        {"empty", "0\r\n\r\n", S::Done, ""},
        {"not ended", "3\r\nabc\r\n", S::Reading, "abc"},
        {"no size", "\r\nabc\r\n0\r\n\r\n", S::Malformed, ""},
        {"a size that is no number", "g\r\nabc\r\n0\r\n\r\n", S::Malformed, ""},
        {"data longer than its size", "2\r\nabc\r\n0\r\n\r\n", S::Malformed, "ab"},
        {"a size of 17 digits", "00000000000000001\r\na\r\n0\r\n\r\n", S::Malformed, ""},
        {"above the limit in one chunk", "b\r\n", S::TooLarge, ""},
        {"above the limit in several", "6\r\nabcdef\r\n5\r\n", S::TooLarge, "abcdef"},
    };
    for (const auto& c : cases) {
        // One byte at a time cuts every CR LF and size line in two; the last step feeds everything
        // at once. Status and body must be the same for each.
        for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{5}, c.bytes.size()}) {
            auto [status, body] = read_body(chunked, 10, c.bytes, std::max<std::size_t>(step, 1));
            EXPECT_EQ(status, c.status) << c.what << " by " << step;
            EXPECT_EQ(body, c.body) << c.what << " by " << step;
        }
    }
}

TEST(HttpBody, ABodyEndsWhereItsFramingSaysAndLeavesTheNextRequest) {
    std::string rest;
    // In steps of 3 the pieces are "hel" and "loG": the body ends inside the second, so `rest` is
    // the "G" left over plus everything from offset 6 on.
    auto [status, body] = read_body({BodyFraming::Kind::Length, 5}, 10,
                                    "hello"
                                    "GET / HTTP/1.1\r\n",
                                    3, &rest);
    EXPECT_EQ(status, BodyReader::Status::Done);
    EXPECT_EQ(body, "hello");
    EXPECT_EQ(rest, "GET / HTTP/1.1\r\n");

    auto chunked = read_body({BodyFraming::Kind::Chunked, 0}, 10, "1\r\na\r\n0\r\n\r\nNEXT", 4, &rest);
    EXPECT_EQ(chunked.first, BodyReader::Status::Done);
    EXPECT_EQ(chunked.second, "a");
    EXPECT_EQ(rest, "NEXT");

    // Without a body the reader is Done from the start, so nothing has to be fed to it.
    BodyReader none({BodyFraming::Kind::None, 0}, 10);
    EXPECT_EQ(none.status(), BodyReader::Status::Done);
}

TEST(HttpResponse, TheHeadCarriesTheLengthAndNoFieldWithALineBreak) {
    EXPECT_EQ(response_head(200, {{"Content-Type", "application/json"}}, 12, false),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 12\r\n\r\n");
    // A value with a line break would turn into a header field of its own, here Set-Cookie. The
    // whole field is left out, and the one after it is still written.
    EXPECT_EQ(response_head(302, {{"Location", "/\r\nSet-Cookie: x=y"}, {"A", "b"}}, 0, true),
              "HTTP/1.1 302 Found\r\nA: b\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Without a length no Content-Length is written, and the end of the connection marks the end
    // of the body, as an event stream needs. A length of 0 is different: it is written out, as in
    // the case above.
    EXPECT_EQ(response_head(200, {{"Content-Type", "text/event-stream"}}, std::nullopt, true),
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
    // Tokens are compared whole and in any case within the comma-separated list.
    EXPECT_TRUE(has_token("keep-alive, Close", "close"));
    EXPECT_FALSE(has_token("keep-alive", "close"));
}

}  // namespace
}  // namespace mirelda::platform::http
