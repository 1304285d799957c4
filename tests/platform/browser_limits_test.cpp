// What one local peer can hold of the browser mode's server: heads that never
// end, event streams, command bodies.  The server runs in this process, so
// the memory it keeps is this process's resident size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/browser/http_server.h"
#include "platform/http_client.h"
#include "platform/memory.h"
#include "platform/served_app.h"

namespace mirelda {
namespace {

using namespace std::chrono_literals;
using test::HeaderList;

constexpr std::uint64_t kMiB = 1024 * 1024;

std::uint64_t resident() {
    return platform::resident_bytes().value_or(0);
}

std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// The resident size from its start: the highest, sampled every two
// milliseconds, and what stays at the end.
class ResidentWatch {
  public:
    ResidentWatch() = default;
    ~ResidentWatch() { stop(); }
    ResidentWatch(const ResidentWatch&) = delete;
    ResidentWatch& operator=(const ResidentWatch&) = delete;

    // Prints the figures; how far the highest and the last rose above the first.
    void expect_within(std::uint64_t peak_room, std::uint64_t kept_room) {
        stop();
        const std::uint64_t top = peak_.load();
        const std::uint64_t after = resident();
        std::printf("resident: %s before, %s at most, %s after\n", megabytes(before_).c_str(),
                    megabytes(top).c_str(), megabytes(after).c_str());
        EXPECT_LT(top, before_ + peak_room) << "at most " << megabytes(top) << " from " << megabytes(before_);
        EXPECT_LT(after, before_ + kept_room) << megabytes(after) << " after, from " << megabytes(before_);
    }

  private:
    void stop() {
        if (!thread_.joinable()) return;
        done_ = true;
        thread_.join();
        note();
    }
    void note() { peak_ = std::max(peak_.load(), resident()); }

    const std::uint64_t before_ = resident();
    std::atomic<bool> done_{false};
    std::atomic<std::uint64_t> peak_{before_};
    std::thread thread_{[this] {
        while (!done_.load()) {
            note();
            std::this_thread::sleep_for(2ms);
        }
    }};
};

// "count": how many ids were given; "emit": one event to every stream;
// "flood": "count" events numbered from "first", each padded to "size" bytes.
bool handle(platform::Invocation& inv) {
    if (inv.name == "flood") {
        const int first = inv.args.value("first", 0);
        const int count = inv.args.value("count", 0);
        const std::string pad(inv.args.value("size", std::size_t{0}), 'p');
        for (int n = first; n < first + count; ++n)
            inv.app.emit("flood", nlohmann::ordered_json{{"n", n}, {"pad", pad}});
        inv.responder->resolve("null");
    } else if (inv.name == "count") {
        const auto& ids = inv.args.contains("ids") ? inv.args["ids"] : nlohmann::json();
        inv.responder->resolve(std::to_string(ids.is_array() ? ids.size() : 0));
    } else if (inv.name == "emit") {
        inv.app.emit("thumb-ready", nlohmann::ordered_json{{"id", 7}});
        inv.responder->resolve("null");
    } else {
        return false;
    }
    return true;
}

bool send_bytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// {"ids":[first, first + 1, ...]} with `count` ids.
std::string ids_body(std::int64_t first, std::size_t count) {
    std::string text = R"({"ids":[)";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += std::to_string(first + static_cast<std::int64_t>(i));
    }
    return text + "]}";
}

class BrowserLimits : public ::testing::Test {
  protected:
    // The allocator as the program sets it up, before any thread of the
    // server runs: what the server keeps is then what the program keeps.
    static void SetUpTestSuite() { platform::bound_allocator_memory(); }

    HeaderList page() const { return {{"Host", app.host()}, {"Cookie", app.cookie()}}; }
    std::string call_head(const std::string& name) const {
        std::string head = "POST /__mirelda/ipc/" + name + " HTTP/1.1\r\n";
        for (const auto& [k, v] :
             HeaderList{{"Host", app.host()}, {"Origin", "http://" + app.host()}, {"Cookie", app.cookie()}})
            head += k + ": " + v + "\r\n";
        return head;
    }

    test::ServedApp app{handle, [](platform::AppHandle) {}};
};

// Peers without the cookie, each sending a head of 2 MiB that never ends:
// each is refused once its head passes the limit, and the memory its bytes
// took is given back.
TEST_F(BrowserLimits, HeadsThatNeverEndAreRefusedAtTheLimitAndLeaveNoMemoryBehind) {
    constexpr int kPeers = 200;
    const std::string head =
        "GET / HTTP/1.1\r\nHost: " + app.host() + "\r\nX-Pad: " + std::string(2 * kMiB, 'a');
    struct Peer {
        int fd = -1;
        std::size_t sent = 0;
        std::string got;
        bool closed = false;
    };
    std::vector<Peer> peers(kPeers);
    for (Peer& p : peers) {
        p.fd = test::connect_loopback(app.port());
        ASSERT_GE(p.fd, 0);
        ::fcntl(p.fd, F_SETFL, O_NONBLOCK);
    }
    ASSERT_EQ(app.call("count", R"({"ids":[1]})").body, R"({"ok":true,"value":1})");
    ResidentWatch memory;

    // Every peer sends as fast as the server takes its bytes, and stops once
    // the server has closed its side.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    std::size_t open = peers.size();
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds;
        std::vector<Peer*> polled;
        for (Peer& p : peers) {
            if (p.closed) continue;
            auto events = static_cast<short>(POLLIN | (p.sent < head.size() ? POLLOUT : 0));
            fds.push_back(pollfd{p.fd, events, 0});
            polled.push_back(&p);
        }
        if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
        char buffer[4096];
        for (std::size_t i = 0; i < fds.size(); ++i) {
            Peer& p = *polled[i];
            if (fds[i].revents & POLLOUT) {
                ssize_t n = ::send(p.fd, head.data() + p.sent, head.size() - p.sent, MSG_NOSIGNAL);
                if (n > 0) p.sent += static_cast<std::size_t>(n);
            }
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = ::recv(p.fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    p.got.append(buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    p.closed = true;
                    --open;
                }
            }
        }
    }
    for (std::size_t i = 0; i < peers.size(); ++i) {
        EXPECT_TRUE(peers[i].closed) << "peer " << i << " still open";
        EXPECT_EQ(peers[i].got.rfind("HTTP/1.1 431 ", 0), 0u) << "peer " << i << ": " << peers[i].got;
        ::close(peers[i].fd);
    }
    // Answered after the flood: the server has let its peers go by then.
    EXPECT_EQ(app.call("count", R"({"ids":[1,2]})").body, R"({"ok":true,"value":2})");
    memory.expect_within(16 * kMiB, 8 * kMiB);
}

// More streams than the server takes connections at once, from the page's
// own session: each new one ends the oldest beyond the cap, and every new
// connection is still served.
TEST_F(BrowserLimits, EventStreamsBeyondTheCapEndTheOldestAndLeaveNewConnectionsServed) {
    constexpr int kStreams = 300;
    const std::size_t cap = platform::http::Limits{}.max_streams;
    ASSERT_GE(cap, 1u);
    std::vector<std::unique_ptr<test::Connection>> streams;
    for (int i = 0; i < kStreams; ++i) {
        streams.push_back(std::make_unique<test::Connection>(app.port()));
        test::Connection& stream = *streams.back();
        ASSERT_TRUE(stream.send(test::request_text("GET", "/__mirelda/events", page()))) << "stream " << i;
        ASSERT_NE(stream.read_until_seen(": connected", 2s).find(": connected"), std::string::npos)
            << "stream " << i << ": " << stream.received();
        if (streams.size() > cap) {
            std::size_t oldest = streams.size() - cap - 1;
            ASSERT_TRUE(streams[oldest]->closed_within(2s))
                << "stream " << oldest << " outlived stream " << i;
            streams[oldest].reset();
        }
    }
    EXPECT_EQ(app.call("emit", "{}").body, R"({"ok":true,"value":null})");
    for (std::size_t i = streams.size() - cap; i < streams.size(); ++i) {
        EXPECT_NE(streams[i]->read_until_seen(R"("event":"thumb-ready")", 3s).find("thumb-ready"),
                  std::string::npos)
            << "stream " << i;
    }
}

// Reads what arrives and drops it, until the peer closes (true) or the time is up.
bool ends_within(int fd, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string buffer(256 * 1024, '\0');
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        if (::read(fd, buffer.data(), buffer.size()) <= 0) return true;
    }
}

// Reads a stream of "flood" events as they come, keeping none of it: how
// many arrived in order from 0, and whether the stream was ended.
struct FloodReader {
    FloodReader(int stream, int count) : fd(stream), expected(count), thread([this] { run(); }) {}

    int fd;
    int expected;
    std::atomic<int> in_order{0};
    std::atomic<bool> ended{false};
    std::thread thread;

    void run() {
        std::string buffer(256 * 1024, '\0');
        std::string line;
        const std::string prefix = R"(data: {"event":"flood","payload":{"n":)";
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (in_order < expected && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) continue;
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0) {
                ended = true;
                return;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[static_cast<std::size_t>(i)] != '\n') {
                    line += buffer[static_cast<std::size_t>(i)];
                    continue;
                }
                if (line.rfind(prefix, 0) == 0 && std::stoi(line.substr(prefix.size())) == in_order.load())
                    ++in_order;
                line.clear();
            }
        }
    }
};

// Streams that read nothing after their opening, beside streams that read
// everything, while more events are sent than the system's buffers hold, in
// rounds that the reading streams keep up with: every reading stream gets
// every event in order, each silent stream is ended once it is too far
// behind, and the events not yet sent are held once for all the streams,
// not once per stream.
TEST_F(BrowserLimits, StreamsThatReadNothingAreEndedWithinBoundedMemoryAndTheOthersGetEveryEvent) {
    constexpr std::size_t kStreams = 20;
    constexpr int kRounds = 12;
    constexpr int kPerRound = 2'000;
    constexpr int kEvents = kRounds * kPerRound;  // about 12.5 MB for each stream
    constexpr std::size_t kPad = 480;
    std::vector<std::unique_ptr<test::Connection>> streams;
    for (std::size_t i = 0; i < kStreams; ++i) {
        // The silent ones with a small receive buffer, so that what they are
        // sent piles up on the server's side.
        streams.push_back(std::make_unique<test::Connection>(app.port(), i % 2 == 1 ? 4096 : 0));
        test::Connection& stream = *streams.back();
        ASSERT_TRUE(stream.send(test::request_text("GET", "/__mirelda/events", page()))) << "stream " << i;
        ASSERT_NE(stream.read_until_seen(": connected\n\n", 2s).find(": connected"), std::string::npos)
            << "stream " << i;
    }
    ResidentWatch memory;
    std::vector<std::unique_ptr<FloodReader>> readers;
    for (std::size_t i = 0; i < kStreams; i += 2)
        readers.push_back(std::make_unique<FloodReader>(streams[i]->fd(), kEvents));

    for (int round = 0; round < kRounds; ++round) {
        const nlohmann::json args{{"first", round * kPerRound}, {"count", kPerRound}, {"size", kPad}};
        ASSERT_EQ(app.call("flood", args.dump(), {}, 30s).body, R"({"ok":true,"value":null})");
        const int sent = (round + 1) * kPerRound;
        auto deadline = std::chrono::steady_clock::now() + 20s;
        for (const auto& reader : readers) {
            while (reader->in_order.load() < sent && !reader->ended &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
        }
    }
    for (std::size_t r = 0; r < readers.size(); ++r) {
        readers[r]->thread.join();
        EXPECT_EQ(readers[r]->in_order.load(), kEvents) << "stream " << 2 * r;
        EXPECT_FALSE(readers[r]->ended) << "stream " << 2 * r;
    }
    memory.expect_within(32 * kMiB, 16 * kMiB);
    for (std::size_t i = 1; i < kStreams; i += 2)
        EXPECT_TRUE(ends_within(streams[i]->fd(), 5s)) << "silent stream " << i << " was not ended";
}

// A selection of the whole library passes; a body of seven million ids is
// refused on its announced length before any of it is read, or cut at the
// limit when it comes in chunks, and the server keeps none of it.
TEST_F(BrowserLimits, ACommandBodyAboveTheLimitIsRefusedUnreadAndLeavesNoMemoryBehind) {
    const std::string library = ids_body(10'000'000, 100'000);
    const std::string flood = ids_body(1, 7'000'000);
    ASSERT_GT(flood.size(), 50 * kMiB);
    EXPECT_EQ(app.call("count", library).body, R"({"ok":true,"value":100000})");
    const std::string length = "Content-Length: " + std::to_string(flood.size()) + "\r\n\r\n";
    ResidentWatch memory;

    {
        test::Connection announced(app.port());
        announced.send(call_head("count") + length);  // and no body at all
        EXPECT_EQ(announced.read_until_seen("\r\n\r\n", 3s).rfind("HTTP/1.1 413 ", 0), 0u)
            << announced.received();
    }
    {
        // The refusal comes on the head; what follows is dropped unread.
        test::Connection sent(app.port());
        sent.send(call_head("count") + length);
        std::thread sender([&] { (void)send_bytes(sent.fd(), flood); });
        std::string answer = sent.read_until_seen("\r\n\r\n", 5s);
        sender.join();
        EXPECT_EQ(answer.rfind("HTTP/1.1 413 ", 0), 0u) << answer.substr(0, 200);
    }
    {
        test::Connection chunked(app.port());
        chunked.send(call_head("count") + "Transfer-Encoding: chunked\r\n\r\n");
        std::thread sender([&] {
            // Sent from where the text lies: the test's own copies would blur the figures.
            for (std::size_t at = 0; at < flood.size(); at += kMiB) {
                std::string_view piece = std::string_view(flood).substr(at, kMiB);
                char size_line[32];
                std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
                if (!chunked.send(size_line) || !send_bytes(chunked.fd(), piece) || !chunked.send("\r\n"))
                    return;  // the server closed: refused
            }
            (void)chunked.send("0\r\n\r\n");
        });
        std::string answer = chunked.read_until_seen("\r\n\r\n", 5s);
        sender.join();
        EXPECT_EQ(answer.rfind("HTTP/1.1 413 ", 0), 0u) << answer.substr(0, 200);
    }
    // The body the limit lets in, and its buffer's growth, at most.
    memory.expect_within(32 * kMiB, 16 * kMiB);
    EXPECT_EQ(app.call("count", library).body, R"({"ok":true,"value":100000})");
}

}  // namespace
}  // namespace mirelda
