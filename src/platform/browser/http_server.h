// The browser mode's HTTP/1.1 server: one thread runs one epoll loop for every
// connection on 127.0.0.1, so that no peer holds a thread.  An idle or slow
// connection costs a few buffers and is closed when its time is up; a request
// is let in or refused on its head alone, before its body is read, and a
// refusal ends its connection; a request whose answer takes time (a command,
// a file to open) is answered later from any thread; an event stream is a
// connection the loop writes each event to.  Replies are written from the
// strings they were built in, never joined.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/http_message.h"
#include "platform/memory.h"
#include "platform/owned_fd.h"
#include "platform/result.h"
#include "platform/threads.h"

namespace mirelda::platform::http {

struct Limits {
    // A head is refused as soon as it passes this, before more is read.
    std::size_t max_head = std::size_t{16} * 1024;
    // The content of a request body, with a length or in chunks.  Only
    // commands have bodies; the largest, a selection of a whole library of
    // 100,000 items, takes under 1 MB.
    std::size_t max_body = std::size_t{4} * 1024 * 1024;
    // A kept-alive connection waiting for its next request.
    std::chrono::milliseconds idle{5000};
    // From the first byte of a request to the end of its body: a loopback
    // peer sends a whole body in well under a second.
    std::chrono::milliseconds request{10000};
    // An answer or an event stream whose peer reads nothing for this long.
    std::chrono::milliseconds stall{30000};
    // A comment on an event stream that had nothing to say for this long.
    std::chrono::milliseconds keep_alive{15000};
    // Connections at once; a new one beyond it closes the oldest that has
    // not yet sent a whole request, or that only waits to close.
    std::size_t max_connections = 256;
    // Event streams at once (at least one); a new one beyond these ends the
    // oldest.  A page holds one, one left by a reload lingers until its end
    // is seen, and a person may keep several tabs open.  A stream that reads
    // nothing holds a connection and a little bookkeeping per unsent event;
    // the events themselves are held once, whatever the number of streams.
    std::size_t max_streams = 32;
    // Unsent bytes of one event stream before it is dropped (its browser
    // connects again).
    std::size_t max_stream_backlog = std::size_t{32} * 1024 * 1024;
    // Unsent events of one event stream before it is dropped: each costs the
    // stream a little bookkeeping of its own, and a page that reads is never
    // this far behind (the system's socket buffers hold more before it).
    std::size_t max_stream_events = std::size_t{8} * 1024;
    // An answer at least this large gives the freed memory back to the system
    // once it has been sent.
    std::size_t large_reply = kLargeReply;
};

struct Response {
    int status = 200;
    // Content-Length and Connection are the server's own.
    HeaderList headers;
    // Sent one after the other, each from where it lies.
    std::vector<std::string> body;
    // Or, when open, `file_length` bytes of this file from `file_offset`.
    OwnedFd file;
    std::uint64_t file_offset = 0;
    std::uint64_t file_length = 0;
};

// A short plain-text answer ("Not Found").
Response text_response(int status, std::string text);

struct Request {
    RequestHead head;
    std::string body;
};

struct Core;

// The answer channel of one request; usable from any thread, once.  An
// exchange let go unanswered answers 500.
class Exchange {
  public:
    Exchange(std::shared_ptr<Core> core, std::uint64_t connection);
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    void respond(Response response);
    // Makes the connection an event stream: the head (no length: the stream
    // ends with the connection), `first` at once, then every broadcast.
    void open_stream(Response head, std::string first);

  private:
    std::shared_ptr<Core> core_;
    std::uint64_t connection_;
    bool answered_ = false;
};

class Server {
  public:
    // On the loop thread once a request's head has arrived: a response
    // refuses the request before its body is read.
    using Admit = std::function<std::optional<Response>(const RequestHead& head)>;
    // On the loop thread once the whole request has arrived; it must not
    // block: the answer goes through the exchange.
    using Handle = std::function<void(Request request, std::shared_ptr<Exchange> exchange)>;

    Server(Limits limits, Admit admit, Handle handle);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on 127.0.0.1 on a port the system chooses, with the loop's
    // epoll set made and watching.
    Result<void> listen_loopback();
    int port() const { return port_; }
    // Starts the loop's thread, once listening.
    Result<void> start();
    // Ends the loop, closes every connection and waits for the thread;
    // answers given afterwards are dropped.
    void stop();
    // Writes `bytes` on every event stream; from any thread.
    void broadcast(std::string bytes);

  private:
    std::shared_ptr<Core> core_;
    int port_ = 0;
    AwaitedThread thread_;
};

}  // namespace mirelda::platform::http
