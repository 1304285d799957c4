// A small HTTP/1.1 client over a raw loopback socket, so that tests send
// exactly the headers they mean (a foreign Host, no Origin, a wrong cookie)
// and read server-sent events as they arrive.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mirelda::test {

struct HttpReply {
    int status = 0;                              // 0: no answer
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A receive buffer of `receive_buffer` bytes, when given, is set before the
// connection is made, so that the system never offers the peer more.
inline int connect_loopback(int port, int receive_buffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool send_all(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads what arrives until `done(received)` holds, the peer closes, or the time is up.
template <typename Done>
std::string read_until(int fd, Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Read in large blocks, as a browser's network stack takes what has
    // arrived: on loopback, reads of 64 KiB hold a large reply (13 MB) to a
    // tenth of the speed of reads of 256 KiB, whatever the server does.
    std::string buf(256 * 1024, '\0');
    while (!done(received)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        received.append(buf.data(), static_cast<std::size_t>(n));
    }
    return received;
}

inline std::string request_text(const std::string& method, const std::string& target,
                                const HeaderList& headers, const std::string& body = {}) {
    std::string text = method + " " + target + " HTTP/1.1\r\n";
    for (const auto& [k, v] : headers) text += k + ": " + v + "\r\n";
    if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    return text + body;
}

inline HttpReply parse_reply(const std::string& raw) {
    HttpReply r;
    auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos || raw.compare(0, 9, "HTTP/1.1 ") != 0) return r;
    r.status = std::stoi(raw.substr(9, 3));
    std::size_t pos = raw.find("\r\n") + 2;
    while (pos < end) {
        std::size_t eol = raw.find("\r\n", pos);
        std::string line = raw.substr(pos, eol - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            r.headers[name] = value;
        }
        pos = eol + 2;
    }
    r.body = raw.substr(end + 4);
    return r;
}

// One request on its own connection; the server closes it after answering.
inline HttpReply http_request(int port, const std::string& method, const std::string& target,
                              const HeaderList& headers, const std::string& body = {},
                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    int fd = connect_loopback(port);
    if (fd < 0) return {};
    send_all(fd, request_text(method, target, headers, body));
    std::string raw = read_until(
        fd, [](const std::string&) { return false; }, timeout);
    ::close(fd);
    return parse_reply(raw);
}

// A connection of the test's own, for requests written by hand.
class Connection {
  public:
    explicit Connection(int port, int receive_buffer = 0) : fd_(connect_loopback(port, receive_buffer)) {}
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool send(const std::string& text) { return fd_ >= 0 && send_all(fd_, text); }
    // What arrives until `needle` is seen, the peer closes, or the time is up.
    std::string read_until_seen(const std::string& needle,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        received_ += read_until(
            fd_,
            [&](const std::string& more) { return (received_ + more).find(needle) != std::string::npos; },
            timeout);
        return received_;
    }
    // Whether the server closed the connection within `timeout` (what it
    // sent before is kept in received()).
    bool closed_within(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        char buf[65536];
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) return true;
            received_.append(buf, static_cast<std::size_t>(n));
        }
    }
    const std::string& received() const { return received_; }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    std::string received_;
};

// An open event stream; lines arrive as the server writes them.
class EventStream {
  public:
    EventStream(int port, const HeaderList& headers) : fd_(connect_loopback(port)) {
        if (fd_ >= 0) send_all(fd_, request_text("GET", "/__mirelda/events", headers));
    }
    ~EventStream() {
        if (fd_ >= 0) ::close(fd_);
    }
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Waits until the text received so far contains `needle`.
    bool wait_for(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        received_ += read_until(
            fd_,
            [&](const std::string& more) { return (received_ + more).find(needle) != std::string::npos; },
            timeout);
        return received_.find(needle) != std::string::npos;
    }
    const std::string& received() const { return received_; }

  private:
    int fd_ = -1;
    std::string received_;
};

}  // namespace mirelda::test
