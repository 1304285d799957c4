// The loop: connections keyed by id, each in one phase at a time; deadlines
// checked after every wake-up; work from other threads posted through an
// eventfd.  Sockets are written with MSG_NOSIGNAL, so that a peer gone away
// is an error to handle, never a SIGPIPE.
#include "platform/browser/http_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <variant>

#include "platform/memory.h"
#include "platform/threads.h"

namespace mirelda::platform::http {

class Loop;

struct Core {
    Limits limits;
    Server::Admit admit;
    Server::Handle handle;
    OwnedFd listen;
    OwnedFd wake;
    // Made with the listening socket, so that its failure is told before the
    // loop's thread starts, and used by that thread alone.
    OwnedFd epoll;

    std::mutex m;
    std::vector<std::function<void(Loop&)>> posted;
    bool stopping = false;

    void post(std::function<void(Loop&)> fn) {
        {
            std::lock_guard lock(m);
            if (stopping) return;
            posted.push_back(std::move(fn));
        }
        std::uint64_t one = 1;
        // A full counter still wakes the loop; nothing else can go wrong here.
        (void)!::write(wake.get(), &one, sizeof one);
    }
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kListenId = 0;
constexpr std::uint64_t kWakeId = 1;
// Each block read is looked at before the next is read, so that a head or a
// body is refused at its limit holding at most one block more.
constexpr std::size_t kReadBlock = std::size_t{64} * 1024;
constexpr std::size_t kReadPerWake = std::size_t{1024} * 1024;
constexpr std::size_t kFileBlock = std::size_t{256} * 1024;
constexpr std::size_t kMaxIov = 64;
// After an answer that closes the connection, what the peer still sends (a
// body that was never read) is read and dropped for a moment, so that the
// answer reaches it instead of a reset.
constexpr std::chrono::milliseconds kDrainTime{2000};
constexpr std::size_t kDrainBytes = std::size_t{128} * 1024 * 1024;
constexpr std::chrono::milliseconds kAcceptPause{100};
constexpr std::string_view kKeepAlive = ": keep-alive\n\n";

// One part of what a connection still has to send: a text, an event shared
// with the other streams, or a range of a file read block by block into
// `text`.
struct Piece {
    std::string text;
    std::shared_ptr<const std::string> shared;
    std::size_t sent = 0;
    OwnedFd file;
    std::uint64_t offset = 0;
    std::uint64_t left = 0;  // of the file range, not yet read into `text`

    const std::string& bytes() const { return shared ? *shared : text; }
};

enum class Phase { Idle, Head, Body, Waiting, Writing, Stream, Draining };

struct Connection {
    std::uint64_t id = 0;
    OwnedFd fd;
    bool dead = false;
    Phase phase = Phase::Idle;
    std::string in;
    std::optional<RequestHead> head;
    std::optional<BodyReader> reader;
    std::string body;
    std::deque<Piece> out;
    std::uint64_t out_bytes = 0;
    bool close_after = false;
    bool head_only = false;
    std::uint64_t reply_bytes = 0;
    Clock::time_point opened;
    Clock::time_point deadline;    // Idle, Head, Body, Draining
    Clock::time_point last_write;  // Writing, Stream
    std::uint32_t events = 0;
    std::size_t drained = 0;
    std::uint64_t stream_order = 0;  // Stream: the higher, the newer
    bool flush_due = false;          // Stream: given events to write after the batch
};

bool reads(Phase phase) {
    return phase == Phase::Idle || phase == Phase::Head || phase == Phase::Body || phase == Phase::Draining;
}

}  // namespace

class Loop {
  public:
    explicit Loop(std::shared_ptr<Core> core) : core_(std::move(core)), limits_(core_->limits) {}

    void run() {
        epoll_event events[64];
        for (;;) {
            int n = ::epoll_wait(core_->epoll.get(), events, 64, next_timeout());
            if (n < 0 && errno != EINTR) {
                std::fprintf(stderr, "the local server stopped: epoll_wait: %s\n",
                             error_text(AppError::io_errno(errno)).c_str());
                break;
            }
            for (int i = 0; i < n; ++i) {
                std::uint64_t id = events[i].data.u64;
                if (id == kListenId) {
                    accept_all();
                } else if (id == kWakeId) {
                    if (!run_posted()) return;
                } else if (Connection* c = find(id)) {
                    on_event(*c, events[i].events);
                }
            }
            expire();
            sweep();
        }
    }

    void answer(std::uint64_t id, Response response) {
        Connection* c = find(id);
        if (c == nullptr || c->phase != Phase::Waiting) return;
        start_answer(*c, std::move(response));
    }

    void open_stream(std::uint64_t id, Response head, std::string first) {
        Connection* c = find(id);
        if (c == nullptr || c->phase != Phase::Waiting) return;
        end_oldest_streams(limits_.max_streams > 0 ? limits_.max_streams - 1 : 0);
        c->close_after = true;
        queue_text(*c, response_head(head.status, head.headers, std::nullopt, true));
        queue_text(*c, std::move(first));
        c->phase = Phase::Stream;
        c->stream_order = next_stream_++;
        c->last_write = Clock::now();
        flush(*c);
    }

    // Called from posted work only: the streams are written once the batch
    // has run, and a long batch as it goes, so that no stream that reads
    // falls behind on the batch's own length.
    void broadcast(const std::shared_ptr<const std::string>& event) {
        if (event->empty()) return;
        for (auto& [id, c] : connections_) {
            if (c->dead || c->phase != Phase::Stream) continue;
            if (c->out_bytes + event->size() > limits_.max_stream_backlog ||
                c->out.size() >= limits_.max_stream_events) {
                close(*c);
                continue;
            }
            // A stream with unsent bytes waits for its socket to take more,
            // which the loop is told of; only the others are written.
            if (c->out.empty()) {
                c->flush_due = true;
                unflushed_.push_back(id);
            }
            c->out_bytes += event->size();
            Piece p;
            p.shared = event;
            c->out.push_back(std::move(p));
            if (c->flush_due && c->out.size() >= kMaxIov) {
                flush(*c);
                // What the socket did not take waits for it to take more.
                if (!c->dead && !c->out.empty()) c->flush_due = false;
            }
        }
    }

  private:
    Connection* find(std::uint64_t id) {
        auto it = connections_.find(id);
        return it == connections_.end() || it->second->dead ? nullptr : it->second.get();
    }

    void watch(int fd, std::uint64_t id, std::uint32_t events) {
        epoll_event ev{};
        ev.events = events;
        ev.data.u64 = id;
        ::epoll_ctl(core_->epoll.get(), EPOLL_CTL_ADD, fd, &ev);
    }

    // False once the server is stopping.
    bool run_posted() {
        std::uint64_t count = 0;
        // Only empties the counter: a loop woken for nothing looks and finds no work.
        (void)!::read(core_->wake.get(), &count, sizeof count);
        std::vector<std::function<void(Loop&)>> work;
        {
            std::lock_guard lock(core_->m);
            if (core_->stopping) return false;
            work.swap(core_->posted);
        }
        for (auto& fn : work) fn(*this);
        // The events of the whole batch go out together, in as few writes as
        // each stream takes them.
        for (std::uint64_t id : unflushed_) {
            Connection* c = find(id);
            if (c == nullptr || !c->flush_due) continue;
            c->flush_due = false;
            flush(*c);
        }
        unflushed_.clear();
        return true;
    }

    void accept_all() {
        for (;;) {
            int fd = ::accept4(core_->listen.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: listen again a moment later rather
                    // than spin on a socket that stays readable.
                    if (!evict_one()) pause_accepting();
                }
                return;
            }
            OwnedFd owned(fd);
            if (live_count() >= limits_.max_connections && !evict_one()) continue;  // refused: closed
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Connection>();
            c->id = next_id_++;
            c->fd = std::move(owned);
            c->opened = Clock::now();
            c->deadline = c->opened + limits_.idle;
            c->events = EPOLLIN | EPOLLRDHUP;
            watch(fd, c->id, c->events);
            connections_.emplace(c->id, std::move(c));
        }
    }

    std::size_t live_count() const {
        std::size_t n = 0;
        for (const auto& [id, c] : connections_) n += c->dead ? 0 : 1;
        return n;
    }

    // Closes the oldest connection that has not sent a whole request yet, or
    // that has had its last answer and only waits to close.
    bool evict_one() {
        Connection* oldest = nullptr;
        for (auto& [id, c] : connections_) {
            if (c->dead ||
                (c->phase != Phase::Idle && c->phase != Phase::Head && c->phase != Phase::Draining))
                continue;
            if (oldest == nullptr || c->opened < oldest->opened) oldest = c.get();
        }
        if (oldest == nullptr) return false;
        close(*oldest);
        return true;
    }

    // Ends the oldest event streams until at most `keep` are left.
    void end_oldest_streams(std::size_t keep) {
        std::vector<Connection*> streams;
        for (auto& [id, c] : connections_) {
            if (!c->dead && c->phase == Phase::Stream) streams.push_back(c.get());
        }
        if (streams.size() <= keep) return;
        std::sort(streams.begin(), streams.end(),
                  [](const Connection* a, const Connection* b) { return a->stream_order < b->stream_order; });
        for (std::size_t i = 0; i < streams.size() - keep; ++i) close(*streams[i]);
    }

    void pause_accepting() {
        ::epoll_ctl(core_->epoll.get(), EPOLL_CTL_DEL, core_->listen.get(), nullptr);
        accept_paused_until_ = Clock::now() + kAcceptPause;
    }

    void close(Connection& c) {
        if (c.dead) return;
        c.dead = true;
        ::epoll_ctl(core_->epoll.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
        c.fd = OwnedFd();
        for (const Piece& p : c.out) {
            released_ += p.text.capacity();
            // An event no other stream still has to send is freed with this one.
            if (p.shared && p.shared.use_count() == 1) released_ += p.shared->capacity();
        }
        c.out.clear();
        release_input(c);
    }

    // Frees what the connection has read, buffers and all (assigning an
    // empty string would keep the buffer).
    void release_input(Connection& c) {
        released_ += c.in.capacity() + c.body.capacity();
        std::string().swap(c.in);
        std::string().swap(c.body);
    }

    void sweep() {
        for (auto it = connections_.begin(); it != connections_.end();) {
            it = it->second->dead ? connections_.erase(it) : std::next(it);
        }
        // Many peers refused in a burst free many buffers at once; the memory
        // goes back to the system, not only to the allocator.
        if (released_ >= limits_.large_reply) {
            released_ = 0;
            release_free_memory();
        }
    }

    void on_event(Connection& c, std::uint32_t events) {
        if (events & (EPOLLERR | EPOLLHUP)) return close(c);
        if (events & EPOLLIN) on_readable(c);
        if (c.dead) return;
        if (events & EPOLLOUT) flush(c);
        if (c.dead) return;
        // A stream's browser went away (the stream reads nothing else).
        if ((events & EPOLLRDHUP) && c.phase == Phase::Stream) close(c);
    }

    void on_readable(Connection& c) {
        bool eof = false;
        char buffer[kReadBlock];
        // Once a request is whole (or answered), the rest waits in the
        // socket until the connection reads again.
        for (std::size_t total = 0; total < kReadPerWake && reads(c.phase);) {
            ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
            if (n > 0) {
                total += static_cast<std::size_t>(n);
                if (c.phase == Phase::Draining) {
                    c.drained += static_cast<std::size_t>(n);
                    if (c.drained > kDrainBytes) return close(c);
                } else {
                    c.in.append(buffer, static_cast<std::size_t>(n));
                    process(c);
                    if (c.dead) return;
                }
                continue;
            }
            if (n == 0) {
                eof = true;
                break;
            }
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return close(c);
        }
        if (!eof) return;
        // The peer sends nothing more: a request that has arrived whole is
        // still answered, then the connection ends.
        if (c.phase == Phase::Waiting || c.phase == Phase::Writing) {
            c.close_after = true;
            update_events(c);
        } else {
            close(c);
        }
    }

    void fail(Connection& c, int status) {
        c.close_after = true;
        release_input(c);
        c.head.reset();
        c.reader.reset();
        start_answer(c, text_response(status, std::string(reason_phrase(status))));
    }

    void process(Connection& c) {
        for (;;) {
            switch (c.phase) {
                case Phase::Idle:
                    if (c.in.empty()) return;
                    c.phase = Phase::Head;
                    c.deadline = Clock::now() + limits_.request;
                    break;
                case Phase::Head: {
                    HeadParse parsed = parse_request_head(c.in, limits_.max_head);
                    if (parsed.status == HeadStatus::Incomplete) return;
                    if (parsed.status == HeadStatus::TooLarge) return fail(c, 431);
                    if (parsed.status == HeadStatus::Malformed) return fail(c, 400);
                    c.in.erase(0, parsed.length);
                    auto framing = body_framing(parsed.head, limits_.max_body);
                    if (auto* status = std::get_if<int>(&framing)) return fail(c, *status);
                    BodyFraming body = std::get<BodyFraming>(framing);
                    c.head_only = parsed.head.method == "HEAD";
                    c.close_after = parsed.head.http10 ||
                                    has_token(parsed.head.header("Connection").value_or(""), "close");
                    if (auto refusal = core_->admit(parsed.head)) {
                        // The connection ends after the answer, and nothing sent
                        // after the head (a body, more requests) is looked at: a
                        // peer that is not let in costs the loop one request.
                        c.close_after = true;
                        release_input(c);
                        return start_answer(c, std::move(*refusal));
                    }
                    if (body.kind != BodyFraming::Kind::None &&
                        has_token(parsed.head.header("Expect").value_or(""), "100-continue")) {
                        queue_text(c, "HTTP/1.1 100 Continue\r\n\r\n");
                        flush(c);
                        if (c.dead) return;
                    }
                    c.head = std::move(parsed.head);
                    c.reader.emplace(body, limits_.max_body);
                    c.body.clear();
                    c.phase = Phase::Body;
                    break;
                }
                case Phase::Body: {
                    std::size_t used = c.reader->feed(c.in, c.body);
                    c.in.erase(0, used);
                    switch (c.reader->status()) {
                        case BodyReader::Status::Reading:
                            return;
                        case BodyReader::Status::Malformed:
                            return fail(c, 400);
                        case BodyReader::Status::TooLarge:
                            return fail(c, 413);
                        case BodyReader::Status::Done:
                            break;
                    }
                    c.phase = Phase::Waiting;
                    c.reader.reset();
                    update_events(c);
                    Request request{std::move(*c.head), std::move(c.body)};
                    c.head.reset();
                    c.body = std::string();
                    core_->handle(std::move(request), std::make_shared<Exchange>(core_, c.id));
                    return;
                }
                default:
                    return;
            }
        }
    }

    void queue_text(Connection& c, std::string text) {
        if (text.empty()) return;
        c.out_bytes += text.size();
        Piece p;
        p.text = std::move(text);
        c.out.push_back(std::move(p));
    }

    void start_answer(Connection& c, Response r) {
        bool has_file = r.file.get() >= 0;
        std::uint64_t length = 0;
        if (has_file) {
            length = r.file_length;
        } else {
            for (const std::string& part : r.body) length += part.size();
        }
        queue_text(c, response_head(r.status, r.headers, length, c.close_after));
        if (!c.head_only) {
            for (std::string& part : r.body) queue_text(c, std::move(part));
            if (has_file && length > 0) {
                Piece p;
                p.file = std::move(r.file);
                p.offset = r.file_offset;
                p.left = length;
                c.out_bytes += length;
                c.out.push_back(std::move(p));
            }
        }
        c.reply_bytes = length;
        c.phase = Phase::Writing;
        c.last_write = Clock::now();
        flush(c);
    }

    // Reads the next block of a file piece into its text; false when the
    // file ended before its range (the promised length cannot be kept).
    bool refill(Piece& p) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(p.left, kFileBlock));
        p.text.resize(want);
        p.sent = 0;
        std::size_t got = 0;
        while (got < want) {
            ssize_t n =
                ::pread(p.file.get(), p.text.data() + got, want - got, static_cast<off_t>(p.offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<std::size_t>(n);
        }
        p.offset += got;
        p.left -= got;
        return true;
    }

    void flush(Connection& c) {
        bool progress = false;
        while (!c.out.empty()) {
            Piece& front = c.out.front();
            if (front.sent == front.bytes().size() && front.left > 0 && !refill(front)) return close(c);
            iovec iov[kMaxIov];
            std::size_t count = 0;
            for (auto it = c.out.begin(); it != c.out.end() && count < kMaxIov; ++it) {
                const std::string& bytes = it->bytes();
                if (it->sent == bytes.size()) break;  // a file piece whose next block is not read yet
                // sendmsg only reads through the pointer.
                iov[count].iov_base = const_cast<char*>(bytes.data()) + it->sent;
                iov[count].iov_len = bytes.size() - it->sent;
                ++count;
                if (it->left > 0) break;  // the rest of that file comes first
            }
            msghdr msg{};
            msg.msg_iov = iov;
            msg.msg_iovlen = count;
            ssize_t n = ::sendmsg(c.fd.get(), &msg, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                return close(c);
            }
            progress = progress || n > 0;
            auto sent = static_cast<std::size_t>(n);
            c.out_bytes -= sent;
            while (!c.out.empty()) {
                Piece& p = c.out.front();
                std::size_t take = std::min(sent, p.bytes().size() - p.sent);
                p.sent += take;
                sent -= take;
                // Partly sent, or a file with blocks still to read.
                if (p.sent < p.bytes().size() || p.left > 0) break;
                c.out.pop_front();
                if (sent == 0) break;
            }
        }
        if (progress) c.last_write = Clock::now();
        if (c.out.empty() && c.phase == Phase::Writing) return finish_answer(c);
        update_events(c);
    }

    void finish_answer(Connection& c) {
        bool large = c.reply_bytes >= limits_.large_reply;
        c.reply_bytes = 0;
        if (c.close_after) {
            ::shutdown(c.fd.get(), SHUT_WR);
            c.phase = Phase::Draining;
            c.deadline = Clock::now() + kDrainTime;
            release_input(c);
        } else {
            c.phase = Phase::Idle;
            c.deadline = Clock::now() + limits_.idle;
        }
        if (large) release_free_memory();
        update_events(c);
        if (c.phase == Phase::Idle && !c.in.empty()) process(c);  // the next request has arrived already
    }

    void update_events(Connection& c) {
        if (c.dead) return;
        std::uint32_t want = 0;
        switch (c.phase) {
            case Phase::Idle:
            case Phase::Head:
            case Phase::Body:
            case Phase::Draining:
                want = EPOLLIN | EPOLLRDHUP;
                break;
            case Phase::Stream:
                want = EPOLLRDHUP;
                break;
            case Phase::Waiting:
            case Phase::Writing:
                break;
        }
        if (!c.out.empty()) want |= EPOLLOUT;
        if (want == c.events) return;
        epoll_event ev{};
        ev.events = want;
        ev.data.u64 = c.id;
        ::epoll_ctl(core_->epoll.get(), EPOLL_CTL_MOD, c.fd.get(), &ev);
        c.events = want;
    }

    // The moment the connection's time runs out, or none.
    std::optional<Clock::time_point> due(const Connection& c) const {
        switch (c.phase) {
            case Phase::Idle:
            case Phase::Head:
            case Phase::Body:
            case Phase::Draining:
                return c.deadline;
            case Phase::Writing:
                return c.last_write + limits_.stall;
            case Phase::Stream:
                return c.last_write + (c.out.empty() ? limits_.keep_alive : limits_.stall);
            case Phase::Waiting:
                return std::nullopt;
        }
        return std::nullopt;
    }

    int next_timeout() const {
        std::optional<Clock::time_point> soonest = accept_paused_until_;
        for (const auto& [id, c] : connections_) {
            if (c->dead) continue;
            auto d = due(*c);
            if (d && (!soonest || *d < *soonest)) soonest = d;
        }
        if (!soonest) return -1;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*soonest - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }

    void expire() {
        auto now = Clock::now();
        if (accept_paused_until_ && now >= *accept_paused_until_) {
            accept_paused_until_.reset();
            watch(core_->listen.get(), kListenId, EPOLLIN);
        }
        for (auto& [id, c] : connections_) {
            if (c->dead) continue;
            auto d = due(*c);
            if (!d || now < *d) continue;
            if (c->phase == Phase::Stream && c->out.empty()) {
                queue_text(*c, std::string(kKeepAlive));
                c->last_write = now;  // the comment's own time for sending starts now
                flush(*c);
            } else {
                close(*c);
            }
        }
    }

    std::shared_ptr<Core> core_;
    const Limits& limits_;
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::uint64_t next_id_ = 2;
    std::uint64_t next_stream_ = 0;
    // Bytes of buffers freed since the memory was last given back.
    std::size_t released_ = 0;
    // Streams given events by the batch of posted work that runs.
    std::vector<std::uint64_t> unflushed_;
    std::optional<Clock::time_point> accept_paused_until_;
};

Response text_response(int status, std::string text) {
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", "text/plain"}, {"X-Content-Type-Options", "nosniff"}};
    r.body.push_back(std::move(text));
    return r;
}

Exchange::Exchange(std::shared_ptr<Core> core, std::uint64_t connection)
    : core_(std::move(core)), connection_(connection) {}

Exchange::~Exchange() {
    if (!answered_) respond(text_response(500, "The request got no answer."));
}

void Exchange::respond(Response response) {
    if (answered_) return;
    answered_ = true;
    auto shared = std::make_shared<Response>(std::move(response));
    core_->post([id = connection_, shared](Loop& loop) { loop.answer(id, std::move(*shared)); });
}

void Exchange::open_stream(Response head, std::string first) {
    if (answered_) return;
    answered_ = true;
    auto shared = std::make_shared<Response>(std::move(head));
    core_->post([id = connection_, shared, first = std::move(first)](Loop& loop) mutable {
        loop.open_stream(id, std::move(*shared), std::move(first));
    });
}

Server::Server(Limits limits, Admit admit, Handle handle) : core_(std::make_shared<Core>()) {
    core_->limits = limits;
    core_->admit = std::move(admit);
    core_->handle = std::move(handle);
}

Server::~Server() {
    stop();
}

namespace {

// "bind: Address already in use (os error 98)"
AppError system_error(const char* call) {
    return AppError::io_other(fmt::format("{}: {}", call, AppError::io_errno(errno)));
}

Result<void> watch_for_input(int epoll, int fd, std::uint64_t id) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) != 0) return system_error("epoll_ctl");
    return ok();
}

}  // namespace

Result<void> Server::listen_loopback() {
    core_->wake = OwnedFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!core_->wake.is_open()) return system_error("eventfd");
    OwnedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.is_open()) return system_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return system_error("bind");
    if (::listen(fd.get(), 128) != 0) return system_error("listen");
    socklen_t len = sizeof addr;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return system_error("getsockname");
    OwnedFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll.is_open()) return system_error("epoll_create1");
    TRY(watch_for_input(epoll.get(), fd.get(), kListenId));
    TRY(watch_for_input(epoll.get(), core_->wake.get(), kWakeId));
    port_ = ntohs(addr.sin_port);
    core_->listen = std::move(fd);
    core_->epoll = std::move(epoll);
    return ok();
}

Result<void> Server::start() {
    if (!core_->epoll.is_open()) return AppError::message("the local server is not listening");
    thread_ = TRY(AwaitedThread::spawn(
        kDefaultStack,
        [core = core_] {
            Loop(core).run();
            // Whatever stopped the loop, nothing is accepted any more.
            core->listen = OwnedFd();
        },
        "mirelda-http"));
    return ok();
}

void Server::stop() {
    {
        std::lock_guard lock(core_->m);
        core_->stopping = true;
        core_->posted.clear();
    }
    if (core_->wake.is_open()) {
        std::uint64_t one = 1;
        // A full counter still wakes the loop, which then sees it is stopping.
        (void)!::write(core_->wake.get(), &one, sizeof one);
    }
    thread_.wait();
}

void Server::broadcast(std::string bytes) {
    auto event = std::make_shared<const std::string>(std::move(bytes));
    core_->post([event = std::move(event)](Loop& loop) { loop.broadcast(event); });
}

}  // namespace mirelda::platform::http
