// A loopback HTTPS server for the update tests: a certificate made by the
// test (openssl), one thread serving one request per connection from a
// table of routes, and the request heads it received.
#pragma once

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/test_env.h"

namespace mirelda::test {

struct TestCertificate {
    std::filesystem::path cert;
    std::filesystem::path key;
};

// A self-signed certificate for 127.0.0.1, made in a fresh folder.
inline TestCertificate make_test_certificate() {
    auto dir = fresh_dir("cert");
    TestCertificate c{dir / "cert.pem", dir / "key.pem"};
    // The key is left without a passphrase so that the server can load it unattended. The address
    // is repeated as a subjectAltName because TLS clients match an IP address against that field.
    auto made = run_process({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                             "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", c.key.string(), "-out",
                             c.cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                             "subjectAltName=IP:127.0.0.1"});
    if (made.exit_code != 0) throw std::runtime_error("openssl req failed: " + made.err);
    return c;
}

// A default gate is not valid and means an immediate answer. The field order matters, as tests
// fill a route by position: status, body, extra headers.
struct Route {
    int status = 200;
    std::string body;
    std::string headers;  // extra header lines, each ending with \r\n
    // When valid, the answer waits for it (after the request is recorded).
    std::shared_future<void> gate;
};

// A single thread accepts and answers, so a closed gate holds up the later connections too, and
// the destructor, which joins that thread. A test must therefore open its gates before the server
// goes away.
class HttpsTestServer {
  public:
    explicit HttpsTestServer(const TestCertificate& cert) {
        // A client that stops reading must not end the test with SIGPIPE.
        ::signal(SIGPIPE, SIG_IGN);
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, cert.cert.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, cert.key.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("the test server's certificate could not be loaded");
        }
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so the system picks a free one and getsockname reads it back into the
        // same structure; test programs can run side by side without agreeing on a port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("the test server could not listen");
        }
        port_ = ntohs(addr.sin_port);
        // Started last, since the thread uses the context and the socket at once. The socket
        // already listens, so a client may connect as soon as the constructor returns.
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpsTestServer() {
        stop_ = true;
        // The thread must have ended before the socket is closed and the context freed, because it
        // uses both.
        thread_.join();
        ::close(fd_);
        SSL_CTX_free(ctx_);
    }
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    void route(const std::string& path, Route r) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(r);
    }
    // The head of every request received, in order.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The wait is cut into 50 ms pieces so that an idle server notices the stop flag soon.
            if (::poll(&p, 1, 50) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            answer(client);
            ::close(client);
        }
    }
    void answer(int client) {
        SSL* ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, client);
        // A connection whose handshake fails is dropped here and leaves nothing in the list of
        // requests.
        if (SSL_accept(ssl) == 1) {
            std::string head;
            char buf[4096];
            // Reads up to the blank line that ends the head; a body is not waited for. A client
            // that leaves early still has its partial head recorded.
            while (head.find("\r\n\r\n") == std::string::npos) {
                int n = SSL_read(ssl, buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            std::string path;
            if (auto sp = head.find(' '); sp != std::string::npos) {
                // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from position
                // 4 give "/a".
                path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
            }
            Route r{404, "no such route", ""};
            {
                // The route is copied under the lock and answered without it, so a test can read
                // the requests or change routes while a gate is closed.
                std::lock_guard lock(mutex_);
                requests_.push_back(head);
                if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
            }
            if (r.gate.valid()) r.gate.wait();
            std::string reply =
                "HTTP/1.1 " + std::to_string(r.status) + " Test\r\n" + r.headers + "Connection: close\r\n";
            // A 204 answer has no body in HTTP, so neither its length nor its bytes are sent.
            if (r.status != 204) reply += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
            reply += "\r\n";
            if (r.status != 204) reply += r.body;
            std::size_t sent = 0;
            while (sent < reply.size()) {
                int n = SSL_write(ssl, reply.data() + sent, static_cast<int>(reply.size() - sent));
                // A client may hang up in mid-answer, for instance when its download cap is
                // reached; the rest is then given up.
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            SSL_shutdown(ssl);
        }
        // This does not close the socket, which stays with the caller.
        SSL_free(ssl);
    }

    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Guards the routes and the requests, which the tests and the server thread both use.
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace mirelda::test
